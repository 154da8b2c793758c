// The version resources of the DLL and of hollin-enum.exe, read back as Windows reads them for the file's
// properties and for installers' version checks; and the program's application manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The texts here are ASCII.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// Makes wide text printable in test messages. Each unit outside ASCII becomes '?', so two texts
// that differ only in such units compare equal once narrowed.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// Joins three of the four 16-bit parts and drops the lowest word: 0x00010002 and 0x00030000 give
// "1.2.3".
std::wstring DottedVersion(DWORD mostSignificant, DWORD leastSignificant) {
    return std::to_wstring(HIWORD(mostSignificant)) + L"." + std::to_wstring(LOWORD(mostSignificant)) + L"." +
           std::to_wstring(HIWORD(leastSignificant));
}

// One case of the suite: the file to read and what its resource must say. The pointers are not
// owned; the table below fills them with literals and macros.
struct Binary {
    const char* path;
    DWORD fileType;
    const wchar_t* originalFilename;
    const wchar_t* internalName;
    const char* description;
};

// Names the case in test listings by its file.
void PrintTo(const Binary& binary, std::ostream* out) { *out << Narrow(binary.originalFilename); }

const Binary binaries[] = {
    {HOLLIN_LIBRARY_PATH, VFT_DLL, L"tarsel_hollin.dll", L"tarsel_hollin", HOLLIN_DESCRIPTION},
    {HOLLIN_HOST_PATH, VFT_APP, L"hollin-enum.exe", L"hollin-enum",
     "hollin-enum: what an updater sees through tarsel_hollin.dll"},
};

// Each test gets a fresh copy of one binary's version resource in `data`, loaded by SetUp, and
// reads it through Query.
class VersionResource : public ::testing::TestWithParam<Binary> {
protected:
    void SetUp() override {
        const std::wstring path = Widen(GetParam().path);
        DWORD ignored = 0;
        // The first call only tells how large the buffer must be; 0 means failure. A failed
        // assertion in SetUp makes GoogleTest skip the test body, so Query never runs on an empty
        // buffer.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << GetParam().path << ", error " << GetLastError();
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data())) << "error " << GetLastError();
    }

    // The value at `subBlock` and its length (bytes for binary values, characters for texts), or null.
    const void* Query(const std::wstring& subBlock, UINT& length) {
        void* value = nullptr;
        // Cleared first, so that a failed query does not leave the length of the previous one.
        length = 0;
        if (!VerQueryValueW(data.data(), subBlock.c_str(), &value, &length)) return nullptr;
        return value;
    }

    // Owns the bytes that the pointers returned by Query point into; resizing it would leave them
    // dangling.
    std::vector<unsigned char> data;
};

TEST_P(VersionResource, FixedInfoCarriesTheProjectVersionAndTheFileType) {
    UINT length = 0;
    // The path "\" names the root block, which holds the fixed, binary part of the resource.
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, hence minor before major: version 1.2 gives 0x00010002.
    const DWORD mostSignificant = MAKELONG(HOLLIN_VERSION_MINOR, HOLLIN_VERSION_MAJOR);
    // The patch number goes in the high word and the fourth part must be 0, so patch 3 gives
    // 0x00030000.
    const DWORD leastSignificant = MAKELONG(0, HOLLIN_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, mostSignificant);
    EXPECT_EQ(fixed->dwFileVersionLS, leastSignificant);
    EXPECT_EQ(fixed->dwProductVersionMS, mostSignificant);
    EXPECT_EQ(fixed->dwProductVersionLS, leastSignificant);
    EXPECT_EQ(fixed->dwFileType, GetParam().fileType);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // The mask tells which flag bits are meaningful; the others are ignored.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
}

TEST_P(VersionResource, TextsAgreeWithTheFixedInfoAndTheSettings) {
    // One translation, US English in UTF-16, naming the string block that Windows then shows.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    UINT length = 0;
    const auto* translations = static_cast<const Translation*>(Query(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translations, nullptr);
    // Exact equality, not a minimum: a second translation would double the length and fail here.
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translations->language, 0x0409);
    EXPECT_EQ(translations->codePage, 1200);
    // The path built here takes 25 characters and a NUL, so 32 units are enough. For language
    // 0x0409 and code page 1200 (0x04b0) it is "\StringFileInfo\040904b0\", to which the loop
    // below appends each key.
    wchar_t block[32];
    swprintf(block, sizeof block / sizeof block[0], L"\\StringFileInfo\\%04x%04x\\", translations->language,
             translations->codePage);

    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", length));
    // Must stop the test on null, since the table below dereferences `fixed` while it is being
    // built.
    ASSERT_NE(fixed, nullptr);
    const struct {
        const wchar_t* key;
        std::wstring expected;
    } texts[] = {
        {L"FileVersion", DottedVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS)},
        // The product version's text begins with the fixed version and names the commit built, when known.
        {L"ProductVersion", Widen(HOLLIN_PRODUCT_VERSION_TEXT)},
        {L"FileDescription", Widen(GetParam().description)},
        {L"OriginalFilename", GetParam().originalFilename},
        {L"InternalName", GetParam().internalName},
        {L"ProductName", L"tarsel_hollin"},
        {L"CompanyName", Widen(HOLLIN_COMPANY_NAME)},
        {L"LegalCopyright", Widen(HOLLIN_LEGAL_COPYRIGHT)},
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(Narrow(text.key));
        // For a text, the query returns a pointer to NUL-terminated characters inside `data`, so
        // the value can be used as a string without `length`.
        const auto* value = static_cast<const wchar_t*>(Query(block + std::wstring(text.key), length));
        ASSERT_NE(value, nullptr) << "missing";
        EXPECT_EQ(Narrow(value), Narrow(text.expected));
    }
    const std::string productVersion = Narrow(DottedVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    // rfind with position 0 can match only at the start, which makes this a prefix test. The " ("
    // ends the number: for 1.2.3, a text beginning "1.2.30 (" does not pass.
    EXPECT_EQ(std::string(HOLLIN_PRODUCT_VERSION_TEXT).rfind(productVersion + " (", 0), 0u)
        << HOLLIN_PRODUCT_VERSION_TEXT << " does not begin with " << productVersion;
}

INSTANTIATE_TEST_SUITE_P(Binaries, VersionResource, ::testing::ValuesIn(binaries),
                         [](const ::testing::TestParamInfo<Binary>& info) {
                             // Test names must be unique within the suite. The file type is enough
                             // to tell the two binaries apart, but a further case of either type
                             // would need another way to name it.
                             return info.param.fileType == VFT_DLL ? std::string("Dll") : std::string("HostProgram");
                         });

// Lets a unique_ptr own a module handle. unique_ptr does not call its deleter on null, so a failed
// load releases nothing.
struct ModuleRelease {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

// The manifest Windows applies when it starts hollin-enum.exe: run as the caller, never elevated, and each
// Windows version from 7 to 11 named as supported.
TEST(HostManifest, RunsAsInvokerOnEverySupportedWindows) {
    const std::wstring path = Widen(HOLLIN_HOST_PATH);
    // HMODULE is itself a pointer type, and unique_ptr adds a pointer to its argument, so the
    // pointer is removed first. The flags map the program as data for reading its resources,
    // without running any of its code.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleRelease> module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest with the process-creation id 1";
    HGLOBAL loaded = LoadResource(module.get(), found);
    ASSERT_NE(loaded, nullptr);
    // A resource carries no terminating NUL, so the length comes from SizeofResource. The string
    // is a copy and does not depend on the mapped module.
    const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(module.get(), found));
    // The manifest is searched as plain text, not parsed as XML. Each element must appear exactly
    // as spelled here, so a change of spacing, quotes or attribute order in the manifest fails the
    // test even if the meaning stays the same.
    for (const char* expected : {
             R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
             R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // 10 and 11
             R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",  // 8.1
             R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",  // 8
             R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",  // 7
         }) {
        EXPECT_NE(manifest.find(expected), std::string::npos) << expected << " not in\n" << manifest;
    }
}

}  // namespace
