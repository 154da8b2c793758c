// The stand-in database library as the system sees it: its data format, what bad data does, its handle
// checks and its journal, called through its exports exactly as the database service calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "testkit/KilnStandin.h"

namespace hollin {
namespace {

using testkit::KilnStandin;

// The code that a failed load returns and that each open gives while the data is bad. The texts on
// stderr spell it as 5.
constexpr ResultCode kDamaged = KILN_STANDIN_DAMAGED;
// The refusal for a null argument, a wrong flag or an entry point that the system does not call.
// The journal lines expected below write it as 10.
constexpr ResultCode kBadArgument = KILN_STANDIN_BAD_ARGUMENT;

// The data each fixture test starts from. Studio has a different ChannelType in each store, so a
// read shows which store answered. The Master list holds {P2} twice to show that duplicates stay,
// and the Cache list is null, which is a different case from an empty array. Selector -1 shows
// that selectors may be negative.
const char* const kData = R"({
  "kiln": {
    "payloads": {
      "{P1}": { "4": { "NOXConfigPath": "C:\\Tarsel\\Studio\\config\\app.xml" },
                "0": { "NOXConfigPath": "C:\\Old\\Studio\\config\\app.xml" } },
      "{P2}": { "-1": { "Other": "minus one" } }
    }
  },
  "master": {
    "subdomains": ["{P2}", "{P1}", "{P2}"],
    "domains": {
      "{P1}": { "TarselUpdaterCode": "Studio", "Empty": "" },
      "Studio": { "ChannelType": "Tarsel" }
    }
  },
  "cache": {
    "subdomains": null,
    "domains": { "Studio": { "ChannelType": "Cached" } }
  }
})";

// The called entry points of the copy in the process, with the system's own types.
struct EntryPoints {
    // There are two families of entry points: the kiln ones work on KILN sessions, and the qrb
    // ones work on both the Master and the Cache store. That is why three opens share two closes.
    kiln::kilnOpenSession::Fn kilnOpenSession;
    kiln::qrbOpenSessionNoCreate::Fn qrbOpenSessionNoCreate;
    kiln::qrbOpenCacheSession::Fn qrbOpenCacheSession;
    kiln::qrbGetDomainData::Fn qrbGetDomainData;
    kiln::qrbGetDomainDataSubdomains::Fn qrbGetDomainDataSubdomains;
    kiln::kilnGetPayloadData::Fn kilnGetPayloadData;
    kiln::kilnCloseSession::Fn kilnCloseSession;
    kiln::qrbCloseSession::Fn qrbCloseSession;

    // Looks up each entry point once. The pointers lead into the loaded library, so this object
    // must not outlive the copy it was built from. Export gives null for a name that a library
    // lacks, as the variants test at the end shows, so these fields suit the full library.
    explicit EntryPoints(const KilnStandin& standin)
        : kilnOpenSession(standin.Export<kiln::kilnOpenSession::Fn>("kilnOpenSession")),
          qrbOpenSessionNoCreate(standin.Export<kiln::qrbOpenSessionNoCreate::Fn>("qrbOpenSessionNoCreate")),
          qrbOpenCacheSession(standin.Export<kiln::qrbOpenCacheSession::Fn>("qrbOpenCacheSession")),
          qrbGetDomainData(standin.Export<kiln::qrbGetDomainData::Fn>("qrbGetDomainData")),
          qrbGetDomainDataSubdomains(
              standin.Export<kiln::qrbGetDomainDataSubdomains::Fn>("qrbGetDomainDataSubdomains")),
          kilnGetPayloadData(standin.Export<kiln::kilnGetPayloadData::Fn>("kilnGetPayloadData")),
          kilnCloseSession(standin.Export<kiln::kilnCloseSession::Fn>("kilnCloseSession")),
          qrbCloseSession(standin.Export<kiln::qrbCloseSession::Fn>("qrbCloseSession")) {}
};

// Copies a null-terminated list. The list itself must not be null, because the loop reads its
// first element at once; callers that can get a null list check for it first. A list whose first
// element is null gives an empty vector.
std::vector<std::string> Names(const char* const* list) {
    std::vector<std::string> names;
    for (; *list != nullptr; ++list) names.emplace_back(*list);
    return names;
}

// A text of printable ASCII as the stand-in's messages show it: each backslash doubled (a Windows path).
std::string Shown(const std::string& text) {
    // The doubling keeps the messages unambiguous, because they also write unprintable bytes as a
    // backslash, x and two hex digits. A folder C:\Temp is therefore looked for as C:\\Temp.
    std::string shown;
    for (const char c : text) {
        shown += c;
        if (c == '\\') shown += c;
    }
    return shown;
}

// `depth` arrays inside one another: "[[[...]]]".
std::string NestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// googletest builds a new fixture object for each test, so each test loads the library itself and
// releases it at the end. Tests that expect fixed handles such as 2001 depend on this, because a
// reset in the default numbering lets the counters run on.
class KilnStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first because it drops whatever data is loaded; after it, an open
        // without a load would read the default file. Neither step may leave a journal entry,
        // since some tests compare the whole journal without clearing it.
        standin.Reset();
        ASSERT_EQ(standin.LoadData(kData), kSuccess) << standin.LastError();
    }
    void TearDown() override {
        // Runs while the library is still loaded, because the members are destroyed after
        // TearDown. The variable is cleared as well, so that a file named by one test does not
        // become the default data of the next.
        standin.Reset();
        KilnStandin::SetDataFileVariable("");
    }

    // Takes the entry point as a parameter, which works because the three opens have the same
    // signature. The checks are EXPECT and not ASSERT, since a fatal googletest assertion cannot
    // be used in a function that returns a value. After a failed open the caller gets whatever the
    // handle holds, normally 0.
    static SessionHandle Open(ResultCode (*open)(SessionHandle*)) {
        SessionHandle handle = 0;
        EXPECT_EQ(open(&handle), kSuccess);
        EXPECT_NE(handle, 0u);
        return handle;
    }

    // A file of this test's own in the temporary directory, removed at the end.
    std::string WriteFile(const std::string& text) {
        // The random number keeps test processes that share the temporary directory from writing
        // to the same file.
        std::random_device random;
        const auto path =
            std::filesystem::temp_directory_path() / ("kiln_standin_test_" + std::to_string(random()) + ".json");
        // Binary mode keeps line ends and odd bytes exactly as given, which matters for the
        // columns and bytes that the messages quote. The stream is a temporary, so it is flushed
        // and closed at the end of this statement, before the library opens the file.
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path.string();
    }
    ~KilnStandinTest() override {
        // The overload with an error code does not throw on a file system error, so a file that is
        // already gone or still locked cannot end the test program from a destructor.
        std::error_code ignored;
        for (const auto& file : files) std::filesystem::remove(file, ignored);
    }

    // Must stay declared before the entry points below. Members are initialized in declaration
    // order and destroyed in reverse, so the library is loaded before its exports are looked up
    // and released after them.
    KilnStandin standin = KilnStandin::Load();
    EntryPoints call{standin};
    std::vector<std::filesystem::path> files;
};

TEST_F(KilnStandinTest, ServesTheStoresAndPayloadsOfTheData) {
    const SessionHandle kiln = Open(call.kilnOpenSession);
    const SessionHandle master = Open(call.qrbOpenSessionNoCreate);
    const SessionHandle cache = Open(call.qrbOpenCacheSession);

    // One read from a store and its expected result. A null value means that the read fails and
    // that the output is not checked.
    struct DomainRead {
        SessionHandle handle;
        const char* domain;
        const char* key;
        ResultCode code;
        const char* value;
    };
    // The last row asks the Cache store for a domain that only the Master store has, and must
    // fail: a read does not fall back from one store to the other.
    const DomainRead domainReads[] = {
        {master, "{P1}", "TarselUpdaterCode", kSuccess, "Studio"},
        {master, "{P1}", "Empty", kSuccess, ""},
        {master, "Studio", "ChannelType", kSuccess, "Tarsel"},
        {cache, "Studio", "ChannelType", kSuccess, "Cached"},
        {master, "{P1}", "Missing", kRecordNotFound, nullptr},
        {master, "{P9}", "TarselUpdaterCode", kRecordNotFound, nullptr},
        {cache, "{P1}", "TarselUpdaterCode", kRecordNotFound, nullptr},
    };
    for (const auto& read : domainReads) {
        SCOPED_TRACE(std::string(read.domain) + " / " + read.key);
        const char* value = nullptr;
        EXPECT_EQ(call.qrbGetDomainData(read.handle, kDomainDataFlag, read.domain, read.key, &value), read.code);
        if (read.value != nullptr) {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, read.value);
        }
    }

    // One read of payload data. The selector is a number here but an object key in the JSON, so 4
    // must find the entry written as "4".
    struct PayloadRead {
        const char* domain;
        std::int32_t selector;
        const char* key;
        ResultCode code;
        const char* value;
    };
    // {P1} has selectors 4 and 0 with different paths, so a mixed-up selector would show in the
    // text. Selector 1 of {P1} and selector 4 of {P2} do not exist, and neither may be answered
    // from another selector.
    const PayloadRead payloadReads[] = {
        {"{P1}", 4, "NOXConfigPath", kSuccess, "C:\\Tarsel\\Studio\\config\\app.xml"},
        {"{P1}", 0, "NOXConfigPath", kSuccess, "C:\\Old\\Studio\\config\\app.xml"},
        {"{P2}", -1, "Other", kSuccess, "minus one"},
        {"{P1}", 1, "NOXConfigPath", kRecordNotFound, nullptr},
        {"{P2}", 4, "NOXConfigPath", kRecordNotFound, nullptr},
        {"Studio", 4, "ChannelType", kRecordNotFound, nullptr},  // payloads and store domains are apart
    };
    for (const auto& read : payloadReads) {
        SCOPED_TRACE(std::string(read.domain) + " / " + std::to_string(read.selector));
        const char* value = nullptr;
        EXPECT_EQ(call.kilnGetPayloadData(kiln, read.domain, read.selector, read.key, &value), read.code);
        if (read.value != nullptr) {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, read.value);
        }
    }

    // The Master list in the order given, duplicates kept; the Cache list given as null.
    const char* const* list = nullptr;
    ASSERT_EQ(call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list), kSuccess);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"{P2}", "{P1}", "{P2}"}));
    // Starts as the Master list and not as null, so the null expected below proves that the call
    // wrote its output.
    const char* const* cacheList = list;
    EXPECT_EQ(call.qrbGetDomainDataSubdomains(cache, kDomainDataFlag, &cacheList), kSuccess);
    EXPECT_EQ(cacheList, nullptr);

    // Texts and lists outlive the data set they came from.
    const char* value = nullptr;
    ASSERT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "{P1}", "TarselUpdaterCode", &value), kSuccess);
    // Replaces the whole data set while the sessions, the text and the list are still in use. The
    // new JSON has no kiln section and an empty Master list, which the reads after it rely on.
    ASSERT_EQ(standin.LoadData(R"({"master": {"subdomains": []}})"), kSuccess);
    EXPECT_STREQ(value, "Studio");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"{P2}", "{P1}", "{P2}"}));
    // Open sessions read the new data: an empty list, no payloads.
    ASSERT_EQ(call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list), kSuccess);
    // An empty array gives a list that holds just its terminating null, whereas null in the data
    // gives no list at all, as for the Cache store above.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    // The KILN session is still valid, so the missing payload is reported as record not found and
    // not as an invalid session.
    EXPECT_EQ(call.kilnGetPayloadData(kiln, "{P1}", 4, "NOXConfigPath", &value), kRecordNotFound);
}

TEST_F(KilnStandinTest, StoresThatDoNotExistDoNotOpen) {
    // A store is taken to exist when the data does not say so, as the stores of kData do. Here
    // Cache says it explicitly and must open just the same.
    ASSERT_EQ(standin.LoadData(R"({"kiln": {"exists": false}, "master": {"exists": false},
                                   "cache": {"exists": true}})"),
              kSuccess);
    SessionHandle handle = 0;
    EXPECT_EQ(call.qrbOpenSessionNoCreate(&handle), kRecordNotFound);
    EXPECT_EQ(call.kilnOpenSession(&handle), kRecordNotFound);
    // Both failed opens were given this variable, so neither handed out a handle.
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(call.qrbOpenCacheSession(&handle), kSuccess);
    EXPECT_NE(handle, 0u);
    // A failed open must not count as a session, while the Cache open is counted.
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_MASTER), 0);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_CACHE), 1);
    EXPECT_EQ(call.qrbCloseSession(handle), kSuccess);
}

// A store's state in the data: each open of it gives its code (8 when it does not exist); a listing gives
// the store's list code on a session that opened.
TEST_F(KilnStandinTest, StoresFailToOpenOrToListWithTheCodeOfTheData) {
    // Master has both a list and an open code, and the open code already stops it at the open.
    // Cache has just a list code, so its session opens and the listing fails with 17 although the
    // data names an entry.
    ASSERT_EQ(standin.LoadData(R"({"kiln": {"openCode": 4}, "master": {"openCode": -3, "subdomains": ["a"]},
                                   "cache": {"listCode": 17, "subdomains": ["b"]}})"),
              kSuccess)
        << standin.LastError();
    SessionHandle handle = 0;
    EXPECT_EQ(call.kilnOpenSession(&handle), 4);
    EXPECT_EQ(call.qrbOpenSessionNoCreate(&handle), -3);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(call.qrbOpenCacheSession(&handle), kSuccess);
    const char* const* list = nullptr;
    EXPECT_EQ(call.qrbGetDomainDataSubdomains(handle, kDomainDataFlag, &list), 17);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(call.qrbCloseSession(handle), kSuccess);
    // A failing call is journalled without an arrow and an output. The handle 3001 is the first
    // Cache handle of a freshly loaded library, and the failed opens before it used up no Cache
    // number.
    EXPECT_EQ(standin.Journal(),
              (std::vector<std::string>{"kilnOpenSession() = 4", "qrbOpenSessionNoCreate() = -3",
                                        "qrbOpenCacheSession() = 0 -> 3001", "qrbGetDomainDataSubdomains(3001, 1) = 17",
                                        "qrbCloseSession(3001) = 0"}));
    // "exists": false decides before a code.
    ASSERT_EQ(standin.LoadData(R"({"master": {"exists": false, "openCode": 5}})"), kSuccess);
    // The expected result is 8, not the 5 that openCode asks for.
    EXPECT_EQ(call.qrbOpenSessionNoCreate(&handle), kRecordNotFound);
}

// A value may also be a read that fails with a code ({"code": N}) or succeeds without a text (null): each
// read of it answers so, in a store and in the KILN payloads alike, and the journal shows it.
TEST_F(KilnStandinTest, ServesReadsThatFailOrSucceedWithoutAText) {
    // The store and the payload use different codes, -7 and 14, so an answer taken from the wrong
    // place would show. A negative code must come through unchanged.
    ASSERT_EQ(standin.LoadData(R"({"kiln": {"payloads": {"{P1}": {"4": {"a": {"code": 14}, "b": null}}}},
                                   "master": {"domains": {"d": {"a": {"code": -7}, "b": null, "c": "text"}}}})"),
              kSuccess)
        << standin.LastError();
    SessionHandle kiln = 0;
    SessionHandle master = 0;
    ASSERT_EQ(call.kilnOpenSession(&kiln), kSuccess);
    ASSERT_EQ(call.qrbOpenSessionNoCreate(&master), kSuccess);
    // Drops the two opens, so that the expected journal below holds just the reads.
    standin.ClearJournal();
    const char* const kUntouched = "untouched";
    // A marker that is compared by address. After a failing read it must still be there, which
    // shows that the output was not written; after a successful read of null it must be replaced
    // by a null pointer.
    const char* value = kUntouched;
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "d", "a", &value), -7);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "d", "b", &value), kSuccess);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "d", "c", &value), kSuccess);
    EXPECT_STREQ(value, "text");
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "d", "z", &value), kRecordNotFound);
    // The marker is set again because the successful reads above have overwritten it.
    value = kUntouched;
    EXPECT_EQ(call.kilnGetPayloadData(kiln, "{P1}", 4, "a", &value), 14);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(call.kilnGetPayloadData(kiln, "{P1}", 4, "b", &value), kSuccess);
    EXPECT_EQ(value, nullptr);
    // Selector 0 is not in the data, so the read gives 8 and not the 14 stored under selector 4.
    EXPECT_EQ(call.kilnGetPayloadData(kiln, "{P1}", 0, "a", &value), kRecordNotFound);
    EXPECT_EQ(standin.Journal(),
              (std::vector<std::string>{
                  "qrbGetDomainData(2001, 1, \"d\", \"a\") = -7", "qrbGetDomainData(2001, 1, \"d\", \"b\") = 0 -> null",
                  "qrbGetDomainData(2001, 1, \"d\", \"c\") = 0 -> \"text\"",
                  "qrbGetDomainData(2001, 1, \"d\", \"z\") = 8", "kilnGetPayloadData(1001, \"{P1}\", 4, \"a\") = 14",
                  "kilnGetPayloadData(1001, \"{P1}\", 4, \"b\") = 0 -> null",
                  "kilnGetPayloadData(1001, \"{P1}\", 0, \"a\") = 8"}));
    EXPECT_EQ(call.qrbCloseSession(master), kSuccess);
    EXPECT_EQ(call.kilnCloseSession(kiln), kSuccess);
}

// kilnStandinDataFile names the file the current data came from, as it was given, and nothing for data
// from a text; a failed read of a file names nothing either.
TEST_F(KilnStandinTest, NamesTheDataFileInUse) {
    const std::string good = WriteFile(kData);
    ASSERT_EQ(standin.LoadDataFile(good), kSuccess);
    // The name is compared as a whole string, so the library must not normalize the path it was
    // given.
    EXPECT_EQ(standin.DataFile(), good);
    ASSERT_EQ(standin.LoadData(kData), kSuccess);
    EXPECT_EQ(standin.DataFile(), "");
    ::testing::internal::CaptureStderr();
    // A failing load also writes its message to stderr. The capture around it keeps the expected
    // message out of the test output.
    EXPECT_EQ(standin.LoadDataFile(good + ".missing"), kDamaged);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(standin.DataFile(), "");
    // Loads the file again so that the reset has a name to clear; after the failed load the name
    // was already empty.
    ASSERT_EQ(standin.LoadDataFile(good), kSuccess);
    standin.Reset();
    EXPECT_EQ(standin.DataFile(), "");
}

// With "encoding": "bytes" every text stands for the bytes of its characters' numbers, so any byte sequence
// is served exactly, in names, keys and values alike.
TEST_F(KilnStandinTest, ServesTextsOfTheBytesEncodingByteForByte) {
    // The escapes stand in a raw string, so the JSON parser decodes them and not the C++ compiler.
    // The payload text has the characters U+00C3, U+00A9 and U+0001 and must arrive as the three
    // bytes C3 A9 01. Encoded as UTF-8 it would be five bytes, C3 83 C2 A9 01.
    ASSERT_EQ(standin.LoadData(R"({"encoding": "bytes",
        "kiln": {"payloads": {"P\u00ff": {"4": {"k\u0080": "\u00c3\u00a9\u0001"}}}},
        "master": {"subdomains": ["P\u00ff", "\u00e9"], "domains": {"d\u00fe": {"k": "\u007f\u00a0"}}}})"),
              kSuccess)
        << standin.LastError();
    SessionHandle master = 0;
    SessionHandle kilnHandle = 0;
    ASSERT_EQ(call.qrbOpenSessionNoCreate(&master), kSuccess);
    ASSERT_EQ(call.kilnOpenSession(&kilnHandle), kSuccess);
    const char* const* list = nullptr;
    ASSERT_EQ(call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list), kSuccess);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"P\xff", "\xe9"}));
    const char* value = nullptr;
    ASSERT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "d\xfe", "k", &value), kSuccess);
    // The conversion to std::string makes this a comparison of contents. Comparing the two char
    // pointers directly would compare addresses.
    EXPECT_EQ(std::string(value), "\x7f\xa0");
    ASSERT_EQ(call.kilnGetPayloadData(kilnHandle, "P\xff", 4, "k\x80", &value), kSuccess);
    EXPECT_EQ(std::string(value), "\xc3\xa9\x01");
    EXPECT_EQ(call.qrbCloseSession(master), kSuccess);
    EXPECT_EQ(call.kilnCloseSession(kilnHandle), kSuccess);
    // In the default encoding the same text is its UTF-8.
    ASSERT_EQ(standin.LoadData(R"({"master": {"subdomains": ["P\u00ff"]}})"), kSuccess);
    ASSERT_EQ(call.qrbOpenSessionNoCreate(&master), kSuccess);
    ASSERT_EQ(call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list), kSuccess);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"P\xc3\xbf"}));
    EXPECT_EQ(call.qrbCloseSession(master), kSuccess);
}

// Every open gives 5 until good data comes.
void ExpectEveryOpenDamaged(const EntryPoints& call) {
    // The three entry points have one function type, so a braced list can hold them. Each gets a
    // fresh handle, which must stay 0.
    for (auto open : {call.kilnOpenSession, call.qrbOpenSessionNoCreate, call.qrbOpenCacheSession}) {
        SessionHandle handle = 0;
        EXPECT_EQ(open(&handle), kDamaged);
        EXPECT_EQ(handle, 0u);
    }
}

TEST_F(KilnStandinTest, BadDataIsReportedAndEveryOpenGivesFive) {
    // A text that must be refused, with a part of the message that names the place and the reason.
    struct Case {
        const char* json;
        const char* message;  // part of the message that the stand-in must give
    };
    const Case cases[] = {
        {"{\n  \"master\": {,}\n}", "parse error at line 2, column 14"},
        {"", "parse error at line 1, column 1"},
        {"[]", "the top level: expected an object, found array"},
        {R"({"master": {"subdomains": ["a", 5]}})", "/master/subdomains/1: expected a string, found number"},
        {R"({"master": {"subdomains": "a"}})", "/master/subdomains: expected an array of names or null"},
        {R"({"cache": {"domains": {"d/x": {"k": true}}}})",
         R"(/cache/domains/d~1x/k: expected a string, null or {"code": N}, found boolean)"},
        {R"({"cache": {"exists": "no"}})", "/cache/exists: expected true or false, found string"},
        {R"({"kiln": {"openCode": "5"}})", "/kiln/openCode: expected a result code (a 32-bit integer), found string"},
        {R"({"master": {"listCode": 2147483648}})", "/master/listCode: a result code must be a 32-bit integer"},
        {R"({"cache": {"openCode": -2147483649}})", "/cache/openCode: a result code must be a 32-bit integer"},
        {R"({"master": {"openCode": 1.5}})", "/master/openCode: expected a result code"},
        {R"({"encoding": "latin1"})", R"(/encoding: expected "utf-8" or "bytes")"},
        {R"({"encoding": "bytes", "master": {"domains": {"d": {"k": "Ā"}}}})",
         R"(/master/domains/d/k: a character above U+00FF in a text of the "bytes" encoding)"},
        {R"({"kiln": {"payloads": {"p": {"four": {}}}}})", "/kiln/payloads/p/four: a selector must be a 32-bit"},
        {R"({"kiln": {"payloads": {"p": {"4294967296": {}}}}})", "a selector must be a 32-bit"},
        {R"({"kiln": {"payloads": {"p": {"4": {"k": 5}}}}})",
         R"(/kiln/payloads/p/4/k: expected a string, null or {"code": N}, found number)"},
        // A failing read needs its code, and nothing else.
        {R"({"master": {"domains": {"d": {"k": {"code": 0}}}}})",
         "/master/domains/d/k/code: a failing read needs a code other than 0"},
        {R"({"master": {"domains": {"d": {"k": {}}}}})", "/master/domains/d/k/code: a failing read needs a code"},
        {R"({"master": {"domains": {"d": {"k": {"code": 14, "text": "x"}}}}})",
         "/master/domains/d/k/text: unknown field"},
        {R"({"kiln": {"payloads": {"p": {"4": {"k": {"code": "14"}}}}}})",
         "/kiln/payloads/p/4/k/code: expected a result code (a 32-bit integer), found string"},
        {R"({"master": {"exist": false}})", "/master/exist: unknown field"},
        {R"({"Master": {}})", "/Master: unknown field"},
        // A key given twice in one object: the object's pointer, the key, where the second one ends.
        {R"({"comment": "a", "comment": "b"})", R"(the top level: duplicate key "comment" at line 1, column 26)"},
        {"{\n  \"master\": {},\n  \"cache\": {},\n  \"master\": {}\n}",
         R"(the top level: duplicate key "master" at line 4, column 10)"},
        {R"({"comment": "a", "comm\u0065nt": "b"})", R"(the top level: duplicate key "comment")"},
        {R"({"master": {"domains": {"Studio": {"ChannelType": "A", "Other": "", "ChannelType": "B"}}}})",
         R"(/master/domains/Studio: duplicate key "ChannelType" at line 1, column 81)"},
        {R"({"cache": {"domains": {"a/b~c": {"k": "1", "k": "2"}}}})", R"(/cache/domains/a~1b~0c: duplicate key "k")"},
        {R"({"kiln": {"payloads": {"{P1}": {"4": {"NOXConfigPath": "a", "NOXConfigPath": "b"}}}}})",
         R"(/kiln/payloads/{P1}/4: duplicate key "NOXConfigPath")"},
        {R"({"kiln": {"payloads": {"{P1}": {"4": {}}, "{P1}": {}}}})", R"(/kiln/payloads: duplicate key "{P1}")"},
        {R"({"master": {"subdomains": ["a", {"k": 1, "k": 2}]}})", R"(/master/subdomains/1: duplicate key "k")"},
        // Before the data is looked at: the duplicate is named, not the unknown field before it.
        {R"({"Master": {}, "x": [], "x": []})", R"(the top level: duplicate key "x")"},
        // Two spellings of one selector.
        {R"({"kiln": {"payloads": {"p": {"4": {}, "04": {}}}}})",
         R"(/kiln/payloads/p: selector 4 is written twice, as "04" and as "4")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(standin.LoadData(c.json), kDamaged);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        // Searches within the message, because the source of the JSON comes before the part given
        // in the table.
        EXPECT_NE(standin.LastError().find(c.message), std::string::npos) << standin.LastError();
        EXPECT_NE(stderrText.find("tarsel_kiln stand-in: the JSON text given to kilnStandinLoadData: "),
                  std::string::npos)
            << stderrText;
        EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
        ExpectEveryOpenDamaged(call);
        // Good data must clear the error completely. It also gives the next case a working state
        // to start from, so that each failure comes from its own text.
        ASSERT_EQ(standin.LoadData(kData), kSuccess);
        EXPECT_EQ(standin.LastError(), "");
    }
}

TEST_F(KilnStandinTest, ReadsItsFileFromTheVariableOrBesideItself) {
    const std::string good = WriteFile(kData);
    // The comma before the closing bracket is the error. Counting from 1, the bracket is byte 32,
    // the column that the table below expects.
    const std::string bad = WriteFile("{\"master\": {\"subdomains\": [\"a\",]}}");
    const std::string missing = good + ".missing";

    struct Case {
        std::string variable;  // empty: unset
        std::string path;      // empty: the default place
        ResultCode code;
        std::string named;  // the file that the message must name
    };
    std::string beside = KilnStandin::LibraryPath();
    // Replaces the library's file name at the end of its path with the name of the data file. The
    // search runs from the right because a directory could contain the same name. The library name
    // must occur in the path, or replace would throw.
    beside.replace(beside.rfind(kKilnLibrary), std::string::npos, KILN_STANDIN_DATA_FILE_NAME);
    // The first three rows give a path, the others leave the place to the library. The messages
    // name files with doubled backslashes, so the expected names go through Shown.
    const Case cases[] = {
        {"", good, kSuccess, ""},
        {"", bad, kDamaged, Shown(bad) + ": parse error at line 1, column 32"},
        {"", missing, kDamaged, Shown(missing) + ": cannot open the data file"},
        {good, "", kSuccess, ""},
        {bad, "", kDamaged, Shown(bad)},
        {"", "", kDamaged, Shown(beside) + ": cannot open the data file"},  // nothing beside the build's stand-in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("variable [" + c.variable + "], path [" + c.path + "]");
        KilnStandin::SetDataFileVariable(c.variable);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(standin.LoadDataFile(c.path), c.code);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        if (c.code == kSuccess) {
            EXPECT_EQ(standin.LastError(), "");
            // A successful load must be silent, so stderr is compared as a whole and not searched.
            EXPECT_EQ(stderrText, "");
        } else {
            EXPECT_NE(standin.LastError().find(c.named), std::string::npos) << standin.LastError();
            EXPECT_NE(stderrText.find(c.named), std::string::npos) << stderrText;
            ExpectEveryOpenDamaged(call);
        }
    }

    // Without data loaded, the first open reads the default place.
    KilnStandin::SetDataFileVariable(good);
    // The order matters: the variable is set first, then the reset drops the loaded data, and the
    // open below must find the file by itself.
    standin.Reset();
    SessionHandle handle = 0;
    ASSERT_EQ(call.qrbOpenSessionNoCreate(&handle), kSuccess);
    const char* value = nullptr;
    // The text is not needed here; a successful read already shows that the file's data was
    // loaded.
    EXPECT_EQ(call.qrbGetDomainData(handle, kDomainDataFlag, "Studio", "ChannelType", &value), kSuccess);
    EXPECT_EQ(call.qrbCloseSession(handle), kSuccess);
    KilnStandin::SetDataFileVariable(missing);
    // Needed again, because otherwise the opens would still be served from the good data loaded
    // above.
    standin.Reset();
    ::testing::internal::CaptureStderr();
    // No load is called here, so the message captured from stderr comes from an open that tried to
    // read the missing file.
    ExpectEveryOpenDamaged(call);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find(Shown(missing)), std::string::npos) << stderrText;
}

// Arrays and objects inside one another are counted as they are read: the limit still parses (and the data
// check then says what is wrong with the data), one more is refused before anything is built up.
TEST_F(KilnStandinTest, RefusesNestingDeeperThanTheLimit) {
    // Taken from the library's own header, so the cases below follow the limit when it changes.
    constexpr std::size_t kLimit = KILN_STANDIN_MAX_NESTING;
    // Each level adds the five bytes {"k": and the innermost value is null. The brace one level
    // too deep therefore follows 5 * kLimit bytes and stands at column 5 * kLimit + 1, as the
    // table expects.
    const auto objects = [](std::size_t depth) {  // {"k":{"k": ... null}}
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
        return text + "null" + std::string(depth, '}');
    };
    const auto refusedAt = [](std::size_t column) {
        return "nesting too deep at line 1, column " + std::to_string(column) + ": more than " +
               std::to_string(kLimit) + " arrays and objects inside one another";
    };
    // The two objects already open count towards the limit, so kLimit - 2 arrays still fit after
    // this prefix. With one more, the refused bracket is the last one opened, at column 23 +
    // kLimit - 1.
    const std::string inDomains = R"({"master": {"domains": )";  // two levels open, 23 bytes
    struct Case {
        std::string json;
        std::string message;  // what the message must start with, after the source
    };
    // The cases come in pairs, exactly at the limit and one past it. At the limit the text parses
    // and the error is about the data; one past it the error is about the nesting. The last case
    // has 4194304 brackets and must still name column kLimit + 1, which shows that reading stops
    // there.
    const Case cases[] = {
        {NestedArrays(kLimit), "the top level: expected an object, found array"},
        {NestedArrays(kLimit + 1), refusedAt(kLimit + 1)},
        {inDomains + NestedArrays(kLimit - 2) + "}}", "/master/domains: expected an object of domains, found array"},
        {inDomains + NestedArrays(kLimit - 1) + "}}", refusedAt(inDomains.size() + kLimit - 1)},
        {objects(kLimit), "/k: unknown field"},
        {objects(kLimit + 1), refusedAt(5 * kLimit + 1)},
        // Four mebibytes of "[" never closed: refused at the first bracket too many.
        {std::string(std::size_t{4} << 20, '['), refusedAt(kLimit + 1)},
    };
    for (const auto& c : cases) {
        // Shows just the first 40 bytes and the size, since one of the texts is four mebibytes
        // long.
        SCOPED_TRACE(c.json.substr(0, 40) + "... (" + std::to_string(c.json.size()) + " bytes)");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(standin.LoadData(c.json), kDamaged);
        ::testing::internal::GetCapturedStderr();
        const std::string expected = "the JSON text given to kilnStandinLoadData: " + c.message;
        // Compares the beginning of the message and not just a part of it, so the source and the
        // place must come first, in this order.
        EXPECT_EQ(standin.LastError().substr(0, expected.size()), expected);
    }
}

// Bytes of the data file reach the messages only as printable ASCII: in nlohmann's parse errors, which quote
// the last bytes read, and in the stand-in's own messages, which name keys and files.
TEST_F(KilnStandinTest, ShowsTheBytesOfTheFileAsPrintableText) {
    // Checks one bad file in three ways: the message holds the expected part, it is printable
    // throughout, and stderr shows that same message in its fixed frame.
    const auto expectShown = [&](const std::string& path, const std::string& shown) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(standin.LoadDataFile(path), kDamaged);
        std::string line = ::testing::internal::GetCapturedStderr();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::string message = standin.LastError();
        EXPECT_NE(message.find(shown), std::string::npos) << message;
        // The range is space to tilde. Bytes from 0x80 up fail whether char is signed or not:
        // signed, they are negative and below 0x20; unsigned, they are above 0x7e.
        EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            << message;
        // Full equality also shows that the failed load wrote one line and nothing more.
        EXPECT_EQ(line, "tarsel_kiln stand-in: " + message + "; every open gives 5");
    };
    struct Case {
        std::string bytes;  // of the file
        std::string shown;  // part of the message
    };
    const Case cases[] = {
        // Parse errors: nlohmann names control characters <U+00XX>, the stand-in shows other bytes as \xHH.
        {"{\"comment\": \"a\x01"
         "b\"}",
         R"(must be escaped to \\u0001; last read: '"a<U+0001>')"},
        {"{\"comment\": \"\x1b[2J\"}", R"(last read: '"<U+001B>')"},
        {"{\"comment\": \"x\xff\"}", R"(ill-formed UTF-8 byte; last read: '"x\xff')"},
        {"{\"comment\": \xff}", R"(invalid literal; last read: '"comment": \xff')"},
        {std::string("{\"a") + '\0' + "b\": {}}", R"(must be escaped to \\u0000; last read: '"a<U+0000>')"},
        // The stand-in's own messages.
        {R"({"a\u0001b": {}})", R"(/a\x01b: unknown field)"},
        {R"({"\u001b[2J\u001b]0;title\u0007": {}})", R"(/\x1b[2J\x1b]0;title\x07: unknown field)"},
        {R"({"a\u0000b": {}})", R"(/a\x00b: unknown field)"},
        {"{\"a\x7f\": {}}", R"(/a\x7f: unknown field)"},
        {R"({"\u00e9": {}})", R"(/\xc3\xa9: unknown field)"},
        {R"({"a\\x41": {}})", R"(/a\\x41: unknown field)"},
        {R"({"master": {"domains": {"d\u001b": {"k\u0000": "1", "k\u0000": "2"}}}})",
         R"(/master/domains/d\x1b: duplicate key "k\x00")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Goes through a file, so that control characters, a zero byte and invalid UTF-8 reach the
        // parser as they are.
        expectShown(WriteFile(c.bytes), c.shown);
    }
    // The name of a file, too: one that does not exist.
    const std::string missing = WriteFile("{}") + ".no-such-\xff\x1b[2J";
    expectShown(missing, R"(.json.no-such-\xff\x1b[2J: cannot open the data file)");
}

TEST_F(KilnStandinTest, ChecksEveryHandleAndArgument) {
    const SessionHandle kilnA = Open(call.kilnOpenSession);
    const SessionHandle kilnB = Open(call.kilnOpenSession);
    const SessionHandle master = Open(call.qrbOpenSessionNoCreate);
    const SessionHandle cache = Open(call.qrbOpenCacheSession);
    const SessionHandle closed = Open(call.qrbOpenCacheSession);
    ASSERT_EQ(call.qrbCloseSession(closed), kSuccess);
    // A closed handle must not be given out again, or a caller that still holds it would reach
    // another session.
    for (SessionHandle h : {kilnA, kilnB, master, cache}) EXPECT_NE(h, closed);
    EXPECT_NE(kilnA, kilnB);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_KILN), 2);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_MASTER), 1);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_CACHE), 1);

    const char* value = nullptr;
    const char* const* list = nullptr;
    // A sum of positive handles is larger than each of them, so it cannot be one of them. With the
    // first handles of a fresh library it is 1001 + 1002 + 2001 + 3001 + 3002 = 10007.
    const SessionHandle unknown = kilnA + kilnB + master + cache + closed;
    // Includes a KILN handle that is open, because the store entry points must also refuse a valid
    // handle of the wrong kind. The loop after this one does the reverse with both store handles.
    for (SessionHandle wrong : {SessionHandle{0}, unknown, closed, kilnA}) {
        SCOPED_TRACE("store handle " + std::to_string(wrong));
        EXPECT_EQ(call.qrbGetDomainData(wrong, kDomainDataFlag, "Studio", "ChannelType", &value), kInvalidSession);
        EXPECT_EQ(call.qrbGetDomainDataSubdomains(wrong, kDomainDataFlag, &list), kInvalidSession);
        EXPECT_EQ(call.qrbCloseSession(wrong), kInvalidSession);
    }
    for (SessionHandle wrong : {SessionHandle{0}, unknown, closed, master, cache}) {
        SCOPED_TRACE("KILN handle " + std::to_string(wrong));
        EXPECT_EQ(call.kilnGetPayloadData(wrong, "{P1}", 4, "NOXConfigPath", &value), kInvalidSession);
        EXPECT_EQ(call.kilnCloseSession(wrong), kInvalidSession);
    }
    // The session is valid here, so the refusal is due to the flag alone. The accepted flag is
    // kDomainDataFlag, which the journal shows as 1.
    for (std::int32_t flag : {0, 2, -1}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        EXPECT_EQ(call.qrbGetDomainData(master, flag, "Studio", "ChannelType", &value), kBadArgument);
        EXPECT_EQ(call.qrbGetDomainDataSubdomains(master, flag, &list), kBadArgument);
    }
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, nullptr, "ChannelType", &value), kBadArgument);
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "Studio", "ChannelType", nullptr), kBadArgument);
    EXPECT_EQ(call.kilnGetPayloadData(kilnA, "{P1}", 4, nullptr, &value), kBadArgument);
    EXPECT_EQ(call.kilnOpenSession(nullptr), kBadArgument);
    // The same two variables were passed to the refused calls above, so this shows that none of
    // those calls wrote to its output.
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(list, nullptr);

    // The entry points the system never calls are there, and refuse.
    for (const char* name : kNamedEntryPoints) EXPECT_NE(standin.Export<void (*)()>(name), nullptr) << name;
    SessionHandle created = 0;
    EXPECT_EQ(standin.Export<kiln::qrbOpenSession::Fn>(kiln::qrbOpenSession::kName)(&created), kBadArgument);
    EXPECT_EQ(created, 0u);

    // A close ends the session for good, whatever its kind.
    EXPECT_EQ(call.kilnCloseSession(kilnA), kSuccess);
    EXPECT_EQ(call.kilnCloseSession(kilnA), kInvalidSession);
    EXPECT_EQ(call.kilnGetPayloadData(kilnA, "{P1}", 4, "NOXConfigPath", &value), kInvalidSession);
    // Closing one KILN session must leave the other usable.
    EXPECT_EQ(call.kilnGetPayloadData(kilnB, "{P1}", 4, "NOXConfigPath", &value), kSuccess);
    for (SessionHandle h : {master, cache}) EXPECT_EQ(call.qrbCloseSession(h), kSuccess);
    EXPECT_EQ(call.kilnCloseSession(kilnB), kSuccess);
    // The refused closes above must not have changed a count either; one decrement too many would
    // show here as a number other than 0.
    for (const std::int32_t kind : KilnStandin::kSessionKinds) {
        EXPECT_EQ(standin.OpenSessions(kind), 0) << kind;
    }
}

TEST_F(KilnStandinTest, JournalsEveryCallInItsFixedFormat) {
    // Starts from an empty journal, because the test compares the complete list in order.
    standin.ClearJournal();
    const SessionHandle kiln = Open(call.kilnOpenSession);
    const SessionHandle master = Open(call.qrbOpenSessionNoCreate);
    const char* value = nullptr;
    const char* const* list = nullptr;
    call.qrbGetDomainData(master, kDomainDataFlag, "{P1}", "TarselUpdaterCode", &value);
    call.qrbGetDomainData(master, kDomainDataFlag, "{P1}", "Missing", &value);
    call.qrbGetDomainData(master, kDomainDataFlag, nullptr, "Missing", &value);
    call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list);
    call.kilnGetPayloadData(kiln, "{P1}", 4, "NOXConfigPath", &value);

    // Forced results: the second domain read on, a null list, an open that succeeds with handle 0.
    standin.Force("qrbGetDomainData", kRecordNotFound, 2);
    standin.ForceNullOutput("qrbGetDomainDataSubdomains");
    standin.ForceNullOutput("kilnOpenSession");
    call.qrbGetDomainData(master, kDomainDataFlag, "Studio", "ChannelType", &value);
    call.qrbGetDomainData(master, kDomainDataFlag, "Studio", "ChannelType", &value);
    list = nullptr;
    EXPECT_EQ(call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list), kSuccess);
    EXPECT_EQ(list, nullptr);
    // Any value other than 0 would do, so that the 0 afterwards is known to come from the call.
    SessionHandle none = 77;
    EXPECT_EQ(call.kilnOpenSession(&none), kSuccess);
    EXPECT_EQ(none, 0u);
    // Without this the forcing would still be in place for the rest of the test.
    standin.ClearForcing();
    call.kilnCloseSession(kiln);
    call.qrbCloseSession(master);
    // Closing twice is intended: the second call fails with 9 and must be journalled too.
    call.qrbCloseSession(master);
    // The entry point refuses the call, which is still journalled with its arguments; the null
    // text at the end appears as null without quotes.
    standin.Export<ResultCode (*)(SessionHandle, std::int32_t, const char*, const char*, const char*)>(
        "qrbSetDomainData")(master, 1, "Studio", "ChannelType", nullptr);

    const std::string k = std::to_string(kiln);
    const std::string m = std::to_string(master);
    // Handles are inserted from the opens, so the list does not depend on where the counters
    // start. A list is journalled as a number of names, duplicates included, so the Master list
    // counts 3. Texts stand in quotes with single backslashes, unlike in the error messages, where
    // each backslash is doubled.
    const std::vector<std::string> expected = {
        "kilnOpenSession() = 0 -> " + k,
        "qrbOpenSessionNoCreate() = 0 -> " + m,
        "qrbGetDomainData(" + m + R"(, 1, "{P1}", "TarselUpdaterCode") = 0 -> "Studio")",
        "qrbGetDomainData(" + m + R"(, 1, "{P1}", "Missing") = 8)",
        "qrbGetDomainData(" + m + R"(, 1, null, "Missing") = 10)",
        "qrbGetDomainDataSubdomains(" + m + ", 1) = 0 -> 3 names",
        "kilnGetPayloadData(" + k + R"(, "{P1}", 4, "NOXConfigPath") = 0 -> "C:\Tarsel\Studio\config\app.xml")",
        "qrbGetDomainData(" + m + R"(, 1, "Studio", "ChannelType") = 0 -> "Tarsel")",
        "qrbGetDomainData(" + m + R"(, 1, "Studio", "ChannelType") = 8)",
        "qrbGetDomainDataSubdomains(" + m + ", 1) = 0 -> null",
        "kilnOpenSession() = 0 -> 0",
        "kilnCloseSession(" + k + ") = 0",
        "qrbCloseSession(" + m + ") = 0",
        "qrbCloseSession(" + m + ") = 9",
        "qrbSetDomainData(" + m + R"(, 1, "Studio", "ChannelType", null) = 10)",
    };
    EXPECT_EQ(standin.Journal(), expected);

    // Off, nothing is written; cleared, it is empty.
    standin.SetJournal(false);
    Open(call.qrbOpenCacheSession);
    // The open above succeeded but must not have added an entry, while the entries written earlier
    // are kept.
    EXPECT_EQ(standin.Journal().size(), expected.size());
    standin.ClearJournal();
    EXPECT_TRUE(standin.Journal().empty());
    // The name has one letter too many. The helper must reject it, since a forcing that matches no
    // entry point would otherwise go unnoticed in a test.
    EXPECT_THROW(standin.Force("kilnOpenSessions", 4), std::invalid_argument);
}

// The numberings: what each open hands out, and which session of which kind each close ends.
TEST_F(KilnStandinTest, NumbersHandlesAsToldAndClosesEachSessionOfItsOwnKind) {
    // An open and the exact handle it must give.
    struct OpenStep {
        std::int32_t kind;
        SessionHandle handle;
    };
    // A close and the state after it. The counts are checked after refused closes too, so a close
    // that reports an error and still ends a session is caught.
    struct CloseStep {
        std::int32_t kind;  // the entry point: KILN_STANDIN_KILN for kilnCloseSession, else qrbCloseSession
        SessionHandle handle;
        ResultCode code;
        std::array<std::int32_t, 3> openAfter;  // KILN, Master, Cache
    };
    struct Case {
        const char* name;
        std::int32_t mode;
        std::vector<OpenStep> opens;
        std::vector<CloseStep> closes;
    };
    constexpr std::int32_t K = KILN_STANDIN_KILN;
    constexpr std::int32_t M = KILN_STANDIN_MASTER;
    constexpr std::int32_t C = KILN_STANDIN_CACHE;
    // In the per kind numbering KILN, Master and Cache can all hold handle 1. A store close then
    // ends the session opened last: the first takes Cache 1 and leaves {2, 2, 1}, the second takes
    // Master 1, the third finds nothing. With shared stores one counter serves both, giving Master
    // 1, Cache 2, Master 3, Cache 4, while KILN counts 1, 2 by itself. Each case must end with all
    // sessions closed, because the next one changes the numbering.
    const Case cases[] = {
        {"distinct",
         KILN_STANDIN_NUMBER_DISTINCT,
         {{K, 1001}, {M, 2001}, {C, 3001}, {K, 1002}, {M, 2002}, {C, 3002}},
         {{M, 1001, kInvalidSession, {2, 2, 2}},
          {K, 2001, kInvalidSession, {2, 2, 2}},
          {K, 3001, kInvalidSession, {2, 2, 2}},
          {M, 3001, kSuccess, {2, 2, 1}},
          {M, 2001, kSuccess, {2, 1, 1}},
          {K, 1001, kSuccess, {1, 1, 1}},
          {M, 2001, kInvalidSession, {1, 1, 1}},
          {K, 1002, kSuccess, {0, 1, 1}},
          {M, 3002, kSuccess, {0, 1, 0}},
          {M, 2002, kSuccess, {0, 0, 0}}}},
        {"per kind",
         KILN_STANDIN_NUMBER_PER_KIND,
         {{K, 1}, {M, 1}, {C, 1}, {K, 2}, {M, 2}, {C, 2}},
         {{M, 1, kSuccess, {2, 2, 1}},  // Cache, opened after Master
          {K, 1, kSuccess, {1, 2, 1}},
          {M, 1, kSuccess, {1, 1, 1}},  // Master
          {M, 1, kInvalidSession, {1, 1, 1}},
          {K, 1, kInvalidSession, {1, 1, 1}},
          {K, 2, kSuccess, {0, 1, 1}},
          {M, 2, kSuccess, {0, 1, 0}},
          {M, 2, kSuccess, {0, 0, 0}},
          {M, 2, kInvalidSession, {0, 0, 0}}}},
        {"per kind, Cache opened first",
         KILN_STANDIN_NUMBER_PER_KIND,
         {{C, 1}, {M, 1}, {K, 1}},
         {{M, 1, kSuccess, {1, 0, 1}},  // Master, opened after Cache
          {M, 1, kSuccess, {1, 0, 0}},
          {M, 1, kInvalidSession, {1, 0, 0}},  // the KILN session is not the qrb entry points'
          {K, 1, kSuccess, {0, 0, 0}}}},
        {"shared stores",
         KILN_STANDIN_NUMBER_SHARED_STORES,
         {{K, 1}, {M, 1}, {C, 2}, {K, 2}, {M, 3}, {C, 4}},
         {{M, 2, kSuccess, {2, 2, 1}},
          {M, 2, kInvalidSession, {2, 2, 1}},  // KILN 2 is open, and stays
          {K, 3, kInvalidSession, {2, 2, 1}},  // Master 3 is open, and stays
          {K, 1, kSuccess, {1, 2, 1}},
          {M, 1, kSuccess, {1, 1, 1}},
          {K, 2, kSuccess, {0, 1, 1}},
          {M, 4, kSuccess, {0, 1, 0}},
          {M, 3, kSuccess, {0, 0, 0}},
          {K, 2, kInvalidSession, {0, 0, 0}}}},
        {"shared stores, KILN on its own",
         KILN_STANDIN_NUMBER_SHARED_STORES,
         {{M, 1}, {M, 2}, {K, 1}, {C, 3}, {K, 2}},
         {{M, 3, kSuccess, {2, 2, 0}},
          {M, 1, kSuccess, {2, 1, 0}},
          {M, 2, kSuccess, {2, 0, 0}},
          {K, 1, kSuccess, {1, 0, 0}},
          {K, 2, kSuccess, {0, 0, 0}}}},
    };
    const auto open = [&](std::int32_t kind) {
        // A kind that is neither KILN nor Master is taken to be Cache.
        return kind == K ? call.kilnOpenSession : kind == M ? call.qrbOpenSessionNoCreate : call.qrbOpenCacheSession;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also restarts the counters, so that the two cases with the same numbering both begin at
        // 1. It throws if the case before left a session open.
        standin.SetNumbering(c.mode);
        for (const OpenStep& step : c.opens) {
            SessionHandle handle = 0;
            EXPECT_EQ(open(step.kind)(&handle), kSuccess);
            EXPECT_EQ(handle, step.handle) << "kind " << step.kind;
        }
        for (const CloseStep& step : c.closes) {
            SCOPED_TRACE((step.kind == K ? "kilnCloseSession(" : "qrbCloseSession(") + std::to_string(step.handle) +
                         ")");
            // Master and Cache share one close, so only the KILN kind needs a choice here.
            EXPECT_EQ(step.kind == K ? call.kilnCloseSession(step.handle) : call.qrbCloseSession(step.handle),
                      step.code);
            // The order must match openAfter: KILN, Master, Cache.
            const std::array<std::int32_t, 3> openNow = {standin.OpenSessions(K), standin.OpenSessions(M),
                                                         standin.OpenSessions(C)};
            EXPECT_EQ(openNow, step.openAfter);
        }
    }
}

// One handle open for both stores reads the Master store, until the Master session is closed.
TEST_F(KilnStandinTest, ReadsTheMasterStoreThroughAHandleOpenForBothStores) {
    // Makes both kinds of store read through one handle and expects the same code from each. For a
    // failing code the text and the number of names are not looked at, so callers may pass null
    // and 0.
    const auto expectRead = [&](SessionHandle handle, ResultCode code, const char* channel, std::size_t names) {
        SCOPED_TRACE("handle " + std::to_string(handle));
        const char* value = nullptr;
        EXPECT_EQ(call.qrbGetDomainData(handle, kDomainDataFlag, "Studio", "ChannelType", &value), code);
        const char* const* list = nullptr;
        EXPECT_EQ(call.qrbGetDomainDataSubdomains(handle, kDomainDataFlag, &list), code);
        if (code != kSuccess) return;
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, channel);
        // Names must not be given a null list, so null is counted as 0 names before the call.
        EXPECT_EQ(list == nullptr ? 0 : Names(list).size(), names);  // Master's three, Cache's null list
    };
    const auto expectPayload = [&](SessionHandle handle, ResultCode code) {
        const char* value = nullptr;
        EXPECT_EQ(call.kilnGetPayloadData(handle, "{P1}", 4, "NOXConfigPath", &value), code) << handle;
    };

    standin.SetNumbering(KILN_STANDIN_NUMBER_PER_KIND);
    // The order of opening decides the close below: Master comes after Cache, so the first store
    // close ends Master. Which store is read does not depend on this order; Master goes first as
    // long as it is open.
    for (auto open : {call.qrbOpenCacheSession, call.qrbOpenSessionNoCreate, call.kilnOpenSession}) {
        EXPECT_EQ(Open(open), 1u);
    }
    expectRead(1, kSuccess, "Tarsel", 3);
    expectPayload(1, kSuccess);
    ASSERT_EQ(call.qrbCloseSession(1), kSuccess);  // Master, opened after Cache
    // The same handle now reads the Cache store, since the Cache session is the one still open
    // under number 1.
    expectRead(1, kSuccess, "Cached", 0);
    ASSERT_EQ(call.qrbCloseSession(1), kSuccess);
    expectRead(1, kInvalidSession, nullptr, 0);  // the KILN session is no store's
    // The two store closes with handle 1 must not have touched the KILN session with the same
    // number.
    expectPayload(1, kSuccess);
    ASSERT_EQ(call.kilnCloseSession(1), kSuccess);
    expectPayload(1, kInvalidSession);

    standin.SetNumbering(KILN_STANDIN_NUMBER_SHARED_STORES);
    // Gives KILN 1, Master 1 and Cache 2. The stores no longer share a handle, but KILN and Master
    // still do.
    for (auto open : {call.kilnOpenSession, call.qrbOpenSessionNoCreate, call.qrbOpenCacheSession}) Open(open);
    expectRead(1, kSuccess, "Tarsel", 3);
    expectRead(2, kSuccess, "Cached", 0);
    expectPayload(1, kSuccess);
    expectPayload(2, kInvalidSession);  // Cache 2 is no KILN session
    EXPECT_EQ(call.kilnCloseSession(1), kSuccess);
    // Closing KILN 1 leaves Master 1 open, the reverse of the check above.
    expectRead(1, kSuccess, "Tarsel", 3);
    for (SessionHandle h : {1u, 2u}) EXPECT_EQ(call.qrbCloseSession(h), kSuccess);
}

// A numbering changes only while no session is open; every change, and a reset out of it, starts anew.
TEST_F(KilnStandinTest, ChangesNumberingOnlyWithNoSessionOpen) {
    // The bare export is used beside the helper because it returns its code, whereas the helper
    // turns a refusal into an exception.
    const auto setNumbering = standin.Export<KilnStandinSetNumberingFn>("kilnStandinSetNumbering");
    ASSERT_NE(setNumbering, nullptr);
    // Pairs each open with the close that accepts its handles. The loop shows that one open
    // session of whichever kind is enough to block a change.
    const std::pair<kiln::kilnOpenSession::Fn, ResultCode (*)(SessionHandle)> kinds[] = {
        {call.kilnOpenSession, call.kilnCloseSession},
        {call.qrbOpenSessionNoCreate, call.qrbCloseSession},
        {call.qrbOpenCacheSession, call.qrbCloseSession},
    };
    for (const auto& [open, close] : kinds) {
        const SessionHandle first = Open(open);
        EXPECT_EQ(setNumbering(KILN_STANDIN_NUMBER_PER_KIND), kBadArgument);
        EXPECT_THROW(standin.SetNumbering(KILN_STANDIN_NUMBER_SHARED_STORES), std::logic_error);
        const SessionHandle next = Open(open);
        // A refused change must not have restarted or moved the counter.
        EXPECT_EQ(next, first + 1);  // still distinct, counting on
        EXPECT_GT(first, 1000u);
        for (SessionHandle h : {first, next}) EXPECT_EQ(close(h), kSuccess);
    }
    // All sessions are closed by now, so these refusals are due to the unknown numbers themselves.
    for (std::int32_t unknown : {-1, 3}) EXPECT_EQ(setNumbering(unknown), kBadArgument) << unknown;

    // Every change starts anew, to the same numbering as well.
    ASSERT_EQ(setNumbering(KILN_STANDIN_NUMBER_PER_KIND), kSuccess);
    // Handle 1 is closed before the second open, which must still give 2: closing does not free a
    // number for reuse.
    for (SessionHandle expected : {1u, 2u}) {
        EXPECT_EQ(Open(call.kilnOpenSession), expected);
        EXPECT_EQ(call.kilnCloseSession(expected), kSuccess);
    }
    standin.SetNumbering(KILN_STANDIN_NUMBER_PER_KIND);
    // The counter stood past 2. Setting the same numbering again brings it back to 1.
    EXPECT_EQ(Open(call.kilnOpenSession), 1u);
    ASSERT_EQ(call.kilnCloseSession(1), kSuccess);

    // A reset goes back to the default numbering, started anew; in the default one the counters stay.
    standin.Reset();
    ASSERT_EQ(standin.LoadData(kData), kSuccess);
    EXPECT_EQ(Open(call.kilnOpenSession), 1001u);
    standin.Reset();
    ASSERT_EQ(standin.LoadData(kData), kSuccess);
    // Session 1001 is still open after the reset, so this open must give the next number. That
    // both can be closed below shows that a reset does not end sessions.
    EXPECT_EQ(Open(call.kilnOpenSession), 1002u);
    for (SessionHandle h : {1001u, 1002u}) EXPECT_EQ(call.kilnCloseSession(h), kSuccess);

    // Out of another numbering with sessions open: they stay open, and a handle still open is passed over.
    standin.SetNumbering(KILN_STANDIN_NUMBER_PER_KIND);
    standin.SetJournal(false);
    std::vector<SessionHandle> kept;
    // Room for the 1001 sessions of the loop and the one added after the reset.
    kept.reserve(1002);
    // Opens handles 1 to 1001, so that the last one equals the first KILN handle of the default
    // numbering.
    for (int i = 0; i < 1001; ++i) kept.push_back(Open(call.kilnOpenSession));
    ASSERT_EQ(kept.back(), 1001u);
    standin.Reset();
    ASSERT_EQ(standin.LoadData(kData), kSuccess);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_KILN), 1001);
    // The default numbering would start at 1001, but that handle is still open from before the
    // reset, so it is skipped and 1002 is given.
    EXPECT_EQ(Open(call.kilnOpenSession), 1002u);
    kept.push_back(1002);
    // ASSERT stops at the first handle that fails to close, which avoids up to 1002 messages about
    // the same problem.
    for (SessionHandle h : kept) ASSERT_EQ(call.kilnCloseSession(h), kSuccess) << h;
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_KILN), 0);
}

// The helper reaches the copy that someone else loaded, and holds nothing itself.
TEST(KilnStandinHelper, FindsTheCopyInTheProcessWithoutHoldingIt) {
    // A difference is checked and not a fixed number, because tests that ran earlier in the
    // process have unloaded copies too.
    const long unloads = KilnStandin::Unloads();
    {
        const KilnStandin held = KilnStandin::Load();
        EXPECT_TRUE(KilnStandin::IsInProcess());
        const KilnStandin found = KilnStandin::InProcess();
        ASSERT_EQ(found.LoadData("{}"), kSuccess);
        found.ClearJournal();
        SessionHandle handle = 0;
        EXPECT_EQ(held.Export<kiln::kilnOpenSession::Fn>("kilnOpenSession")(&handle), kSuccess);
        // The open went through one object and the journal is read through the other, so both must
        // stand for the same loaded copy.
        EXPECT_EQ(found.Journal(), std::vector<std::string>{"kilnOpenSession() = 0 -> " + std::to_string(handle)});
        EXPECT_EQ(found.OpenSessions(KILN_STANDIN_KILN), held.OpenSessions(KILN_STANDIN_KILN));
    }
    // Both objects are gone here. Had the found one kept a reference of its own, the library would
    // still be loaded, and the count of unloads below would not have risen by one.
    EXPECT_FALSE(KilnStandin::IsInProcess());
    EXPECT_THROW(KilnStandin::InProcess(), std::runtime_error);
    EXPECT_EQ(KilnStandin::Unloads(), unloads + 1);
}

// Each variant lacks exactly its entry point, and unloads completely when its last reference goes.
TEST(KilnStandinVariants, LackOneEntryPointEachAndUnload) {
    // Each called entry point is left out once, each time in a library built without it and loaded
    // under a name such as without-kilnOpenSession.
    for (const char* omitted : kCalledEntryPoints) {
        SCOPED_TRACE(omitted);
        const long loads = KilnStandin::Loads();
        const long unloads = KilnStandin::Unloads();
        {
            const KilnStandin variant = KilnStandin::Load(std::string("without-") + omitted);
            EXPECT_EQ(KilnStandin::Loads(), loads + 1);
            for (const kiln::EntryPoint& entryPoint : kiln::kEntryPoints) {
                const bool exported = variant.Export<void (*)()>(entryPoint.name) != nullptr;
                // The conversion to std::string compares the characters of the names. Two equal
                // literals may have different addresses.
                EXPECT_EQ(exported, std::string(entryPoint.name) != omitted) << entryPoint.name;
            }
            // A fresh copy: its first handles are the first of each kind.
            ASSERT_EQ(variant.LoadData("{}"), kSuccess);
            const char* opens[] = {"kilnOpenSession", "qrbOpenSessionNoCreate", "qrbOpenCacheSession"};
            // Matches the names above by position: each kind starts its default numbering at its
            // own thousand plus one.
            const SessionHandle firsts[] = {1001, 2001, 3001};
            for (int i = 0; i < 3; ++i) {
                const auto open = variant.Export<kiln::kilnOpenSession::Fn>(opens[i]);
                // The variant may lack one of the three opens; the others must still give their
                // first handles.
                if (open == nullptr) continue;
                SessionHandle handle = 0;
                EXPECT_EQ(open(&handle), kSuccess);
                EXPECT_EQ(handle, firsts[i]) << opens[i];
            }
        }
        // The sessions opened above are not closed, so an open session must not keep the library
        // loaded.
        EXPECT_EQ(KilnStandin::Unloads(), unloads + 1);
    }
}

}  // namespace
}  // namespace hollin
