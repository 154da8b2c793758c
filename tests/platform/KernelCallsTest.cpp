// The kernel calls the loader relies on. Natively these are our stand-ins over the POSIX loader; under
// Wine the same tests run against the real calls, which checks the stand-ins against the real thing.
// What only the stand-ins promise (the POSIX loader's own texts, names reaching it unchanged) is native.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "services/fixtures/FixtureLibraries.h"

namespace {

using hollin::testkit::As;
using hollin::testkit::CountsOf;
using hollin::testkit::HeldLibrary;
using hollin::testkit::Hold;
using hollin::testkit::kFirstDirectory;
using hollin::testkit::NoSymbolText;
using hollin::testkit::NotLoadedText;
using hollin::testkit::Wide;
using WideText = std::basic_string<WCHAR>;

constexpr DWORD kInvalidChars = MB_ERR_INVALID_CHARS;
constexpr unsigned kReplacement = 0xFFFD;

WideText Units(std::initializer_list<unsigned> units) {
    WideText text;
    for (unsigned unit : units) text.push_back(static_cast<WCHAR>(unit));
    return text;
}

// The system's message text for `error`, or "<none>" when it has none.
std::string MessageText(DWORD error) {
    WCHAR* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0x400, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "<none>";
    std::string ascii;
    for (DWORD i = 0; i < length; ++i) ascii += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    LocalFree(text);
    return ascii;
}

const std::string kAlphaPath = kFirstDirectory + "\\fixture_alpha.dll";
const std::string kAbsentPath = kFirstDirectory + "\\fixture_absent.dll";

// --- UTF-8 to UTF-16 ---------------------------------------------------------------------------------

struct Utf8Case {
    const char* label;
    std::string bytes;
    WideText units;  // without MB_ERR_INVALID_CHARS; each bad sequence becomes one U+FFFD
    bool valid;      // with MB_ERR_INVALID_CHARS: converts alike, or fails with ERROR_NO_UNICODE_TRANSLATION
};

const Utf8Case kUtf8Cases[] = {
    {"ascii", "Az", Units({'A', 'z'}), true},
    {"two bytes", "\xC3\xA9", Units({0xE9}), true},
    {"three bytes", "\xE2\x82\xAC", Units({0x20AC}), true},
    {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00}), true},
    {"the edges of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80",
     Units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD800, 0xDC00}), true},
    {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", Units({0xD7FF, 0xE000}), true},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF}), true},
    {"an embedded NUL", std::string("a\0b", 3), Units({'a', 0, 'b'}), true},
    {"a lone continuation byte", "\x80", Units({kReplacement}), false},
    {"two continuation bytes", "\x80\xBF", Units({kReplacement, kReplacement}), false},
    {"bytes that never occur", "\xFE\xFF", Units({kReplacement, kReplacement}), false},
    {"overlong two bytes", "\xC0\x80\xC1\xBF", Units({kReplacement, kReplacement, kReplacement, kReplacement}), false},
    // Overlong forms, surrogates and values above U+10FFFF show in the second byte, which goes with the lead.
    {"overlong three bytes", "\xE0\x80\x80", Units({kReplacement, kReplacement}), false},
    {"overlong three bytes, highest", "\xE0\x9F\xBF", Units({kReplacement, kReplacement}), false},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", Units({kReplacement, kReplacement, kReplacement}), false},
    {"a high surrogate", "\xED\xA0\x80", Units({kReplacement, kReplacement}), false},
    {"a low surrogate", "\xED\xBF\xBF", Units({kReplacement, kReplacement}), false},
    {"a surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80",
     Units({kReplacement, kReplacement, kReplacement, kReplacement}), false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", Units({kReplacement, kReplacement, kReplacement}), false},
    {"leads of five and more", "\xF5\x80\x80\x80", Units({kReplacement, kReplacement, kReplacement, kReplacement}),
     false},
    // A sequence cut short is one replacement, however far it got.
    {"cut at the end after one byte", "a\xC3", Units({'a', kReplacement}), false},
    {"cut at the end after two of three", "\xE2\x82", Units({kReplacement}), false},
    {"cut at the end after three of four", "\xF0\x9F\x98", Units({kReplacement}), false},
    {"cut by ascii", "\xE2\x82\x41", Units({kReplacement, 'A'}), false},
    {"cut by another lead", "\xC3\xC3\xA9", Units({kReplacement, 0xE9}), false},
    {"cut at the end after a bad second byte", "\xF4\x90", Units({kReplacement}), false},
};

TEST(MultiByteToWideChar, ConvertsUtf8AsTheSystemDoes) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.label);
        const int length = static_cast<int>(c.bytes.size());
        for (const DWORD flags : {DWORD{0}, kInvalidChars}) {
            SCOPED_TRACE(flags == 0 ? "flags 0" : "MB_ERR_INVALID_CHARS");
            const bool converts = flags == 0 || c.valid;
            SetLastError(0);
            const int needed = MultiByteToWideChar(CP_UTF8, flags, c.bytes.data(), length, nullptr, 0);
            EXPECT_EQ(needed, converts ? static_cast<int>(c.units.size()) : 0);
            EXPECT_EQ(GetLastError(), converts ? 0u : ERROR_NO_UNICODE_TRANSLATION);

            WCHAR out[16] = {};
            SetLastError(0);
            const int written = MultiByteToWideChar(CP_UTF8, flags, c.bytes.data(), length, out, 16);
            EXPECT_EQ(GetLastError(), converts ? 0u : ERROR_NO_UNICODE_TRANSLATION);
            if (converts) {
                EXPECT_EQ(WideText(out, static_cast<std::size_t>(written > 0 ? written : 0)), c.units);
            } else {
                EXPECT_EQ(written, 0);
            }
        }
    }
}

TEST(MultiByteToWideChar, MinusOneTakesTheTextWithItsNul) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, nullptr, 0), 1);
    WCHAR out[4] = {u'x', u'x', u'x', u'x'};
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", -1, out, 4), 2);
    EXPECT_EQ(WideText(out, 2), Units({0xE9, 0}));
}

TEST(MultiByteToWideChar, RefusesBadArgumentsAndShortBuffers) {
    WCHAR out[2] = {u'x', u'x'};
    struct Case {
        const char* label;
        const char* text;
        int textLength;
        WCHAR* buffer;
        int bufferLength;
        DWORD error;
    };
    const Case cases[] = {
        {"a buffer too short", "abc", -1, out, 2, ERROR_INSUFFICIENT_BUFFER},
        {"no bytes", "abc", 0, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"no text", nullptr, -1, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"no buffer for a length", "abc", -1, nullptr, 4, ERROR_INVALID_PARAMETER},
        {"a negative buffer length", "abc", -1, out, -1, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.text, c.textLength, c.buffer, c.bufferLength), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(WideText(out, 2), Units({'a', 'b'}));  // as much as fitted
}

#if !defined(_WIN32)
// Windows documents ERROR_INVALID_FLAGS for any other flag with UTF-8 (Wine accepts some).
TEST(MultiByteToWideChar, StandInRefusesOtherFlags) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0x4, "abc", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}
#endif

// --- last-error value ----------------------------------------------------------------------------------

TEST(LastError, IsPerThread) {
    // The threads meet through atomic flags alone: a wait that called the system could change the value.
    std::atomic<bool> mainHasSet{false};
    std::atomic<bool> otherHasSet{false};
    DWORD otherSawAtStart = 1;
    DWORD otherSawAtEnd = 1;
    std::thread other([&] {
        otherSawAtStart = GetLastError();
        while (!mainHasSet.load()) {
        }
        SetLastError(ERROR_PROC_NOT_FOUND);
        otherHasSet.store(true);
        otherSawAtEnd = GetLastError();
    });
    SetLastError(ERROR_MOD_NOT_FOUND);
    mainHasSet.store(true);
    while (!otherHasSet.load()) {
    }
    const DWORD mainSaw = GetLastError();
    other.join();
    EXPECT_EQ(mainSaw, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(otherSawAtEnd, ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(otherSawAtStart, 0u);
}

// --- modules -------------------------------------------------------------------------------------------

class Modules : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_FALSE(CountsOf("alpha").Loaded()); }
};

TEST_F(Modules, GetModuleHandleWFindsALoadedLibraryByNameAndPathWithoutTakingAReference) {
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(Wide("fixture_alpha.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    const auto before = CountsOf("alpha");
    HeldLibrary held = Hold(kAlphaPath);  // a path with backslashes
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(CountsOf("alpha").loads, before.loads + 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetModuleHandleW(Wide("fixture_alpha.dll").c_str()), held.get());
        EXPECT_EQ(GetModuleHandleW(Wide(kAlphaPath).c_str()), held.get());
    }
    // The one reference LoadLibraryW took is the only one: giving it back unloads the library.
    held.reset();
    EXPECT_EQ(CountsOf("alpha").unloads, before.unloads + 1);
    EXPECT_EQ(GetModuleHandleW(Wide("fixture_alpha.dll").c_str()), nullptr);
}

TEST_F(Modules, GetModuleHandleExWFindsALoadedLibraryWithOneMoreReference) {
    HMODULE found = GetModuleHandleW(nullptr);  // any handle: a failure sets it to null
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleExW(0, Wide("fixture_alpha.dll").c_str(), &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    HeldLibrary held = Hold(kAlphaPath);
    ASSERT_NE(held.get(), nullptr);
    for (const std::string& name : {std::string("fixture_alpha.dll"), kAlphaPath}) {
        SCOPED_TRACE(name);
        HMODULE module = nullptr;
        ASSERT_NE(GetModuleHandleExW(0, Wide(name).c_str(), &module), 0);
        HeldLibrary foundReference(module);
        EXPECT_EQ(module, held.get());
    }
    // Each look-up's reference given back at once, the test's own still held.
    EXPECT_TRUE(CountsOf("alpha").Loaded());
    HMODULE module = nullptr;
    ASSERT_NE(GetModuleHandleExW(0, Wide(kAlphaPath).c_str(), &module), 0);
    held.reset();
    EXPECT_TRUE(CountsOf("alpha").Loaded());  // kept by the reference GetModuleHandleExW took
    FreeLibrary(module);
    EXPECT_FALSE(CountsOf("alpha").Loaded());
}

// After "\\?\" a path is taken as written: a doubled backslash is not folded, and names nothing.
TEST_F(Modules, APathAfterTheLiteralPrefixIsTakenAsWritten) {
    const std::string literal = "\\\\?\\" + kFirstDirectory;
    struct Case {
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {literal + "\\fixture_alpha.dll", true},
        {literal + "\\\\fixture_alpha.dll", false},
        {kFirstDirectory + "\\\\fixture_alpha.dll", true},  // an ordinary path: folded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(0);
        HeldLibrary held(LoadLibraryW(Wide(c.path).c_str()));
        EXPECT_EQ(held != nullptr, c.loads);
        if (!c.loads) {
            EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        }
    }
}

TEST_F(Modules, LoadLibraryWTakesOneReferencePerCall) {
    HeldLibrary first = Hold(kAlphaPath);
    HeldLibrary second = Hold(kAlphaPath);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(second.get(), first.get());
    first.reset();
    EXPECT_TRUE(CountsOf("alpha").Loaded());
    second.reset();
    EXPECT_FALSE(CountsOf("alpha").Loaded());
}

TEST_F(Modules, GetProcAddressResolvesExportsByName) {
    HeldLibrary held = Hold(kAlphaPath);
    ASSERT_NE(held.get(), nullptr);
    const FARPROC answer = GetProcAddress(held.get(), "FixtureAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(As<int (*)()>(answer)(), 42);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(held.get(), "FixtureMissing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(held.get(), "FixtureCount"), nullptr);  // in the library, not exported
}

// The text of a failed load or look-up: natively the POSIX loader's own reason, under Wine Windows' text.
TEST_F(Modules, FailuresCarryTheSystemsText) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(Wide(kAbsentPath).c_str()), nullptr);
    ASSERT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(MessageText(ERROR_MOD_NOT_FOUND), NotLoadedText(kAbsentPath) + "\r\n");

    HeldLibrary held = Hold(kAlphaPath);
    ASSERT_NE(held.get(), nullptr);
    SetLastError(0);
    ASSERT_EQ(GetProcAddress(held.get(), "FixtureMissing"), nullptr);
    ASSERT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(MessageText(ERROR_PROC_NOT_FOUND), NoSymbolText(kAlphaPath, "FixtureMissing") + "\r\n");
}

#if !defined(_WIN32)
// The kept text describes only the failure that set the value, on its own thread; otherwise a number has
// the system's fixed text, or none.
TEST_F(Modules, StandInTextBelongsToTheFailureOnItsThread) {
    SetLastError(0);
    ASSERT_EQ(LoadLibraryW(Wide(kAbsentPath).c_str()), nullptr);
    const std::string text = MessageText(ERROR_MOD_NOT_FOUND);
    EXPECT_NE(text.find("fixture_absent.dll: cannot open shared object file"), std::string::npos) << text;

    std::thread([] { LoadLibraryW(Wide("/nowhere/other.dll").c_str()); }).join();
    EXPECT_EQ(MessageText(ERROR_MOD_NOT_FOUND), text);

    SetLastError(ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(MessageText(ERROR_MOD_NOT_FOUND), "The specified module could not be found.\r\n");
    EXPECT_EQ(MessageText(ERROR_PROC_NOT_FOUND), "The specified procedure could not be found.\r\n");
    EXPECT_EQ(MessageText(12345), "<none>");
}

// Names and paths reach dlopen as given, but for '\' becoming '/': no prefix or suffix is added.
TEST_F(Modules, StandInPassesNamesUnchanged) {
    struct Case {
        std::string name;
        std::string reason;  // the start of dlopen's text: the name as it reached dlopen
    };
    const Case cases[] = {
        {"fixture_alpha", "fixture_alpha: "},
        {kFirstDirectory + "\\fixture_alpha", kFirstDirectory + "/fixture_alpha: "},
        {"lib\\fixture_alpha.so", "lib/fixture_alpha.so: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(Wide(c.name).c_str()), nullptr);
        EXPECT_EQ(MessageText(GetLastError()).rfind(c.reason, 0), 0u) << MessageText(GetLastError());
    }
}
#endif

}  // namespace
