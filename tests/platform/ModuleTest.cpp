// The tools' and tests' module and process helpers (platform/Module.h, platform/Process.h), against the
// loader's test libraries: natively over the kernel-call stand-ins and POSIX, under Wine over the real calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/Module.h"
#include "platform/Process.h"
#include "services/fixtures/FixtureLibraries.h"

namespace hollin::platform {
namespace {

using testkit::CountsOf;
using testkit::kFirstDirectory;

// Functions, not variables built at start-up: the order in which the dynamic initialisation of an inline
// variable of another file (kFirstDirectory) and of a variable here run is not kept by every compiler for
// Windows (clang 14 for MinGW ran this file's first).
std::string AlphaPath() { return kFirstDirectory + "\\fixture_alpha.dll"; }
std::string AbsentPath() { return kFirstDirectory + "\\fixture_absent.dll"; }

int LocalFunction() { return 7; }

class ModuleHelpers : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_FALSE(CountsOf("alpha").Loaded()); }
};

TEST_F(ModuleHelpers, UniqueModuleHoldsOneReferenceUntilItGoes) {
    const auto before = CountsOf("alpha");
    const std::size_t modules = LoadedModuleCount();
    {
        const UniqueModule module = LoadModule(AlphaPath());
        ASSERT_NE(module, nullptr) << LastErrorText();
        EXPECT_EQ(CountsOf("alpha").loads, before.loads + 1);
        EXPECT_EQ(ModuleInProcess("fixture_alpha.dll"), module.get());
        EXPECT_EQ(ModuleInProcess(AlphaPath()), module.get());
        EXPECT_EQ(LoadedModuleCount(), modules + 1);
        const auto answer = ExportAs<int (*)()>(module.get(), "FixtureAnswer");
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        SetLastError(0);
        EXPECT_EQ(ExportAddress(module.get(), "FixtureMissing"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    EXPECT_EQ(CountsOf("alpha").unloads, before.unloads + 1);
    EXPECT_FALSE(IsModuleInProcess("fixture_alpha.dll"));
    EXPECT_EQ(LoadedModuleCount(), modules);
}

TEST_F(ModuleHelpers, LoadModuleFailsWithTheSystemsReason) {
    struct Case {
        const char* label;
        std::string path;
        DWORD error;
    };
    const Case cases[] = {
        {"empty", "", ERROR_INVALID_PARAMETER},
        {"not UTF-8", kFirstDirectory + "\\fixture_\xFF.dll", ERROR_NO_UNICODE_TRANSLATION},
        {"absent", AbsentPath(), ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_EQ(LoadModule(c.path), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(IsModuleInProcess(c.path));
    }
}

// A bare name reaches a copy already in the process through LoadModule, as through LoadLibraryW, but
// LoadModuleFile looks for the file in the current folder alone.
TEST_F(ModuleHelpers, LoadModuleFileNeverSearchesForABareName) {
    const UniqueModule held = LoadModule(AlphaPath());
    ASSERT_NE(held, nullptr) << LastErrorText();
    const UniqueModule byName = LoadModule("fixture_alpha.dll");
    EXPECT_EQ(byName.get(), held.get());
    SetLastError(0);
    EXPECT_EQ(LoadModuleFile("fixture_alpha.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    const UniqueModule byPath = LoadModuleFile(AlphaPath());
    EXPECT_EQ(byPath.get(), held.get());
}

TEST(LastErrorText, GivesTheSystemsTextAndNumberAndClearsTheValue) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    const std::string text = LastErrorText();
    EXPECT_EQ(GetLastError(), 0u);
    const std::string number = " (system error 127)";
    ASSERT_GT(text.size(), number.size()) << text;
    EXPECT_EQ(text.substr(text.size() - number.size()), number);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(ModuleRange, HoldsTheAddressWhereTheSystemCanTell) {
    const UniqueModule module = LoadModule(AlphaPath());
    ASSERT_NE(module, nullptr) << LastErrorText();
    const void* answer = reinterpret_cast<const void*>(ExportAddress(module.get(), "FixtureAnswer"));
    const auto [begin, end] = ModuleRange(answer);
    const auto [programBegin, programEnd] = ModuleRange(reinterpret_cast<const void*>(&LocalFunction));
#if defined(_WIN32)
    // The toolhelp snapshot gives no ranges: nothing is claimed.
    EXPECT_EQ(begin, nullptr);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(programBegin, nullptr);
#else
    EXPECT_LE(begin, answer);
    EXPECT_LT(answer, end);
    EXPECT_LE(programBegin, reinterpret_cast<const void*>(&LocalFunction));
    EXPECT_TRUE(programEnd <= begin || end <= programBegin);  // two modules, two ranges
#endif
    EXPECT_EQ(LocalFunction(), 7);
}

TEST(Environment, SetsReadsAndRemovesAVariable) {
    const char* const name = "HOLLIN_PLATFORM_TEST_VARIABLE";
    EXPECT_EQ(EnvironmentValue(name), "");
    const std::string values[] = {"1", "caf\xC3\xA9 \xF0\x9F\x98\x80", std::string(300, 'x')};
    for (const std::string& value : values) {
        SetEnvironmentValue(name, value);
        EXPECT_EQ(EnvironmentValue(name), value);
    }
    SetEnvironmentValue(name, "");
    EXPECT_EQ(EnvironmentValue(name), "");
}

}  // namespace
}  // namespace hollin::platform
