// The DLL's version resource, read back as Windows reads it for the file's properties and for installers'
// version checks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The texts here are ASCII.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::wstring DottedVersion(DWORD mostSignificant, DWORD leastSignificant) {
    return std::to_wstring(HIWORD(mostSignificant)) + L"." + std::to_wstring(LOWORD(mostSignificant)) + L"." +
           std::to_wstring(HIWORD(leastSignificant));
}

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = Widen(HOLLIN_LIBRARY_PATH);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << HOLLIN_LIBRARY_PATH << ", error " << GetLastError();
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data())) << "error " << GetLastError();
    }

    // The value at `subBlock` and its length (bytes for binary values, characters for texts), or null.
    const void* Query(const std::wstring& subBlock, UINT& length) {
        void* value = nullptr;
        length = 0;
        if (!VerQueryValueW(data.data(), subBlock.c_str(), &value, &length)) return nullptr;
        return value;
    }

    std::vector<unsigned char> data;
};

TEST_F(VersionResource, FixedInfoCarriesTheProjectVersionOfADll) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD mostSignificant = MAKELONG(HOLLIN_VERSION_MINOR, HOLLIN_VERSION_MAJOR);
    const DWORD leastSignificant = MAKELONG(0, HOLLIN_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, mostSignificant);
    EXPECT_EQ(fixed->dwFileVersionLS, leastSignificant);
    EXPECT_EQ(fixed->dwProductVersionMS, mostSignificant);
    EXPECT_EQ(fixed->dwProductVersionLS, leastSignificant);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
}

TEST_F(VersionResource, TextsAgreeWithTheFixedInfo) {
    // One translation, US English in UTF-16, naming the string block that Windows then shows.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    UINT length = 0;
    const auto* translations = static_cast<const Translation*>(Query(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translations, nullptr);
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translations->language, 0x0409);
    EXPECT_EQ(translations->codePage, 1200);
    wchar_t block[32];
    swprintf(block, sizeof block / sizeof block[0], L"\\StringFileInfo\\%04x%04x\\", translations->language,
             translations->codePage);

    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    const struct {
        const wchar_t* key;
        std::wstring expected;
    } texts[] = {
        {L"FileVersion", DottedVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS)},
        {L"ProductVersion", DottedVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS)},
        {L"FileDescription", Widen(HOLLIN_DESCRIPTION)},
        {L"OriginalFilename", L"tarsel_hollin.dll"},
        {L"InternalName", L"tarsel_hollin"},
        {L"ProductName", L"tarsel_hollin"},
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(Narrow(text.key));
        const auto* value = static_cast<const wchar_t*>(Query(block + std::wstring(text.key), length));
        ASSERT_NE(value, nullptr) << "missing";
        EXPECT_EQ(Narrow(value), Narrow(text.expected));
    }
}

}  // namespace
