// The stand-in database library as the system sees it: its data format, what bad data does, its handle
// checks and its journal, called through its exports exactly as the database service calls them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "support/KilnStandin.h"

namespace hollin {
namespace {

using testing::KilnStandin;

constexpr ResultCode kDamaged = KILN_STANDIN_DAMAGED;
constexpr ResultCode kBadArgument = KILN_STANDIN_BAD_ARGUMENT;

constexpr std::array<const char*, 8> kNeverCalledEntryPoints = {"qrbOpenSession",
                                                                "qrbSessionCommit",
                                                                "kilnGetCollections",
                                                                "kilnGetPayloads",
                                                                "kilnGetPayloadCollectionsAcrossUpgrades",
                                                                "kilnGetCollection",
                                                                "kilnGetPayload",
                                                                "qrbSetDomainData"};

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
    KilnOpenSessionFn kilnOpenSession;
    QrbOpenSessionNoCreateFn qrbOpenSessionNoCreate;
    QrbOpenCacheSessionFn qrbOpenCacheSession;
    QrbGetDomainDataFn qrbGetDomainData;
    QrbGetDomainDataSubdomainsFn qrbGetDomainDataSubdomains;
    KilnGetPayloadDataFn kilnGetPayloadData;
    KilnCloseSessionFn kilnCloseSession;
    QrbCloseSessionFn qrbCloseSession;

    explicit EntryPoints(const KilnStandin& standin)
        : kilnOpenSession(standin.Export<KilnOpenSessionFn>("kilnOpenSession")),
          qrbOpenSessionNoCreate(standin.Export<QrbOpenSessionNoCreateFn>("qrbOpenSessionNoCreate")),
          qrbOpenCacheSession(standin.Export<QrbOpenCacheSessionFn>("qrbOpenCacheSession")),
          qrbGetDomainData(standin.Export<QrbGetDomainDataFn>("qrbGetDomainData")),
          qrbGetDomainDataSubdomains(standin.Export<QrbGetDomainDataSubdomainsFn>("qrbGetDomainDataSubdomains")),
          kilnGetPayloadData(standin.Export<KilnGetPayloadDataFn>("kilnGetPayloadData")),
          kilnCloseSession(standin.Export<KilnCloseSessionFn>("kilnCloseSession")),
          qrbCloseSession(standin.Export<QrbCloseSessionFn>("qrbCloseSession")) {}
};

std::vector<std::string> Names(const char* const* list) {
    std::vector<std::string> names;
    for (; *list != nullptr; ++list) names.emplace_back(*list);
    return names;
}

class KilnStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin.Reset();
        ASSERT_EQ(standin.LoadData(kData), kSuccess) << standin.LastError();
    }
    void TearDown() override {
        standin.Reset();
        KilnStandin::SetDataFileVariable("");
    }

    static SessionHandle Open(ResultCode (*open)(SessionHandle*)) {
        SessionHandle handle = 0;
        EXPECT_EQ(open(&handle), kSuccess);
        EXPECT_NE(handle, 0u);
        return handle;
    }

    // A file of this test's own in the temporary directory, removed at the end.
    std::string WriteFile(const std::string& text) {
        std::random_device random;
        const auto path =
            std::filesystem::temp_directory_path() / ("kiln_standin_test_" + std::to_string(random()) + ".json");
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path.string();
    }
    ~KilnStandinTest() override {
        std::error_code ignored;
        for (const auto& file : files) std::filesystem::remove(file, ignored);
    }

    KilnStandin standin = KilnStandin::Load();
    EntryPoints call{standin};
    std::vector<std::filesystem::path> files;
};

TEST_F(KilnStandinTest, ServesTheStoresAndPayloadsOfTheData) {
    const SessionHandle kiln = Open(call.kilnOpenSession);
    const SessionHandle master = Open(call.qrbOpenSessionNoCreate);
    const SessionHandle cache = Open(call.qrbOpenCacheSession);

    struct DomainRead {
        SessionHandle handle;
        const char* domain;
        const char* key;
        ResultCode code;
        const char* value;
    };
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

    struct PayloadRead {
        const char* domain;
        std::int32_t selector;
        const char* key;
        ResultCode code;
        const char* value;
    };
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
    const char* const* cacheList = list;
    EXPECT_EQ(call.qrbGetDomainDataSubdomains(cache, kDomainDataFlag, &cacheList), kSuccess);
    EXPECT_EQ(cacheList, nullptr);

    // Texts and lists outlive the data set they came from.
    const char* value = nullptr;
    ASSERT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "{P1}", "TarselUpdaterCode", &value), kSuccess);
    ASSERT_EQ(standin.LoadData(R"({"master": {"subdomains": []}})"), kSuccess);
    EXPECT_STREQ(value, "Studio");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"{P2}", "{P1}", "{P2}"}));
    // Open sessions read the new data: an empty list, no payloads.
    ASSERT_EQ(call.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list), kSuccess);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(call.kilnGetPayloadData(kiln, "{P1}", 4, "NOXConfigPath", &value), kRecordNotFound);
}

TEST_F(KilnStandinTest, StoresThatDoNotExistDoNotOpen) {
    ASSERT_EQ(standin.LoadData(R"({"kiln": {"exists": false}, "master": {"exists": false},
                                   "cache": {"exists": true}})"),
              kSuccess);
    SessionHandle handle = 0;
    EXPECT_EQ(call.qrbOpenSessionNoCreate(&handle), kRecordNotFound);
    EXPECT_EQ(call.kilnOpenSession(&handle), kRecordNotFound);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(call.qrbOpenCacheSession(&handle), kSuccess);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_MASTER), 0);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_CACHE), 1);
    EXPECT_EQ(call.qrbCloseSession(handle), kSuccess);
}

// Every open gives 5 until good data comes.
void ExpectEveryOpenDamaged(const EntryPoints& call) {
    for (auto open : {call.kilnOpenSession, call.qrbOpenSessionNoCreate, call.qrbOpenCacheSession}) {
        SessionHandle handle = 0;
        EXPECT_EQ(open(&handle), kDamaged);
        EXPECT_EQ(handle, 0u);
    }
}

TEST_F(KilnStandinTest, BadDataIsReportedAndEveryOpenGivesFive) {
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
        {R"({"cache": {"domains": {"d/x": {"k": true}}}})", "/cache/domains/d~1x/k: expected a string, found boolean"},
        {R"({"cache": {"exists": "no"}})", "/cache/exists: expected true or false, found string"},
        {R"({"kiln": {"payloads": {"p": {"four": {}}}}})", "/kiln/payloads/p/four: a selector must be a 32-bit"},
        {R"({"kiln": {"payloads": {"p": {"4294967296": {}}}}})", "a selector must be a 32-bit"},
        {R"({"kiln": {"payloads": {"p": {"4": {"k": null}}}}})", "/kiln/payloads/p/4/k: expected a string, found null"},
        {R"({"master": {"exist": false}})", "/master/exist: unknown field"},
        {R"({"Master": {}})", "/Master: unknown field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(standin.LoadData(c.json), kDamaged);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(standin.LastError().find(c.message), std::string::npos) << standin.LastError();
        EXPECT_NE(stderrText.find("tarsel_kiln stand-in: the JSON text given to kilnStandinLoadData: "),
                  std::string::npos)
            << stderrText;
        EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
        ExpectEveryOpenDamaged(call);
        ASSERT_EQ(standin.LoadData(kData), kSuccess);
        EXPECT_EQ(standin.LastError(), "");
    }
}

TEST_F(KilnStandinTest, ReadsItsFileFromTheVariableOrBesideItself) {
    const std::string good = WriteFile(kData);
    const std::string bad = WriteFile("{\"master\": {\"subdomains\": [\"a\",]}}");
    const std::string missing = good + ".missing";

    struct Case {
        std::string variable;  // empty: unset
        std::string path;      // empty: the default place
        ResultCode code;
        std::string named;  // the file that the message must name
    };
    std::string beside = KilnStandin::LibraryPath();
    beside.replace(beside.rfind(kKilnLibrary), std::string::npos, KILN_STANDIN_DATA_FILE_NAME);
    const Case cases[] = {
        {"", good, kSuccess, ""},
        {"", bad, kDamaged, bad + ": parse error at line 1, column 32"},
        {"", missing, kDamaged, missing + ": cannot open the data file"},
        {good, "", kSuccess, ""},
        {bad, "", kDamaged, bad},
        {"", "", kDamaged, beside + ": cannot open the data file"},  // nothing beside the build's stand-in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("variable [" + c.variable + "], path [" + c.path + "]");
        KilnStandin::SetDataFileVariable(c.variable);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(standin.LoadDataFile(c.path), c.code);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        if (c.code == kSuccess) {
            EXPECT_EQ(standin.LastError(), "");
            EXPECT_EQ(stderrText, "");
        } else {
            EXPECT_NE(standin.LastError().find(c.named), std::string::npos) << standin.LastError();
            EXPECT_NE(stderrText.find(c.named), std::string::npos) << stderrText;
            ExpectEveryOpenDamaged(call);
        }
    }

    // Without data loaded, the first open reads the default place.
    KilnStandin::SetDataFileVariable(good);
    standin.Reset();
    SessionHandle handle = 0;
    ASSERT_EQ(call.qrbOpenSessionNoCreate(&handle), kSuccess);
    const char* value = nullptr;
    EXPECT_EQ(call.qrbGetDomainData(handle, kDomainDataFlag, "Studio", "ChannelType", &value), kSuccess);
    EXPECT_EQ(call.qrbCloseSession(handle), kSuccess);
    KilnStandin::SetDataFileVariable(missing);
    standin.Reset();
    ::testing::internal::CaptureStderr();
    ExpectEveryOpenDamaged(call);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find(missing), std::string::npos) << stderrText;
}

TEST_F(KilnStandinTest, ChecksEveryHandleAndArgument) {
    const SessionHandle kilnA = Open(call.kilnOpenSession);
    const SessionHandle kilnB = Open(call.kilnOpenSession);
    const SessionHandle master = Open(call.qrbOpenSessionNoCreate);
    const SessionHandle cache = Open(call.qrbOpenCacheSession);
    const SessionHandle closed = Open(call.qrbOpenCacheSession);
    ASSERT_EQ(call.qrbCloseSession(closed), kSuccess);
    for (SessionHandle h : {kilnA, kilnB, master, cache}) EXPECT_NE(h, closed);
    EXPECT_NE(kilnA, kilnB);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_KILN), 2);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_MASTER), 1);
    EXPECT_EQ(standin.OpenSessions(KILN_STANDIN_CACHE), 1);

    const char* value = nullptr;
    const char* const* list = nullptr;
    const SessionHandle unknown = kilnA + kilnB + master + cache + closed;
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
    for (std::int32_t flag : {0, 2, -1}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        EXPECT_EQ(call.qrbGetDomainData(master, flag, "Studio", "ChannelType", &value), kBadArgument);
        EXPECT_EQ(call.qrbGetDomainDataSubdomains(master, flag, &list), kBadArgument);
    }
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, nullptr, "ChannelType", &value), kBadArgument);
    EXPECT_EQ(call.qrbGetDomainData(master, kDomainDataFlag, "Studio", "ChannelType", nullptr), kBadArgument);
    EXPECT_EQ(call.kilnGetPayloadData(kilnA, "{P1}", 4, nullptr, &value), kBadArgument);
    EXPECT_EQ(call.kilnOpenSession(nullptr), kBadArgument);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(list, nullptr);

    // The entry points the system never calls are there, and refuse.
    for (const char* name : kNeverCalledEntryPoints) EXPECT_NE(standin.Export<void (*)()>(name), nullptr) << name;
    using QrbOpenSessionFn = ResultCode (*)(SessionHandle*);
    SessionHandle created = 0;
    EXPECT_EQ(standin.Export<QrbOpenSessionFn>("qrbOpenSession")(&created), kBadArgument);
    EXPECT_EQ(created, 0u);

    // A close ends the session for good, whatever its kind.
    EXPECT_EQ(call.kilnCloseSession(kilnA), kSuccess);
    EXPECT_EQ(call.kilnCloseSession(kilnA), kInvalidSession);
    EXPECT_EQ(call.kilnGetPayloadData(kilnA, "{P1}", 4, "NOXConfigPath", &value), kInvalidSession);
    EXPECT_EQ(call.kilnGetPayloadData(kilnB, "{P1}", 4, "NOXConfigPath", &value), kSuccess);
    for (SessionHandle h : {master, cache}) EXPECT_EQ(call.qrbCloseSession(h), kSuccess);
    EXPECT_EQ(call.kilnCloseSession(kilnB), kSuccess);
    for (std::int32_t kind : {KILN_STANDIN_KILN, KILN_STANDIN_MASTER, KILN_STANDIN_CACHE}) {
        EXPECT_EQ(standin.OpenSessions(kind), 0) << kind;
    }
}

TEST_F(KilnStandinTest, JournalsEveryCallInItsFixedFormat) {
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
    SessionHandle none = 77;
    EXPECT_EQ(call.kilnOpenSession(&none), kSuccess);
    EXPECT_EQ(none, 0u);
    standin.ClearForcing();
    call.kilnCloseSession(kiln);
    call.qrbCloseSession(master);
    call.qrbCloseSession(master);
    standin.Export<ResultCode (*)(SessionHandle, std::int32_t, const char*, const char*, const char*)>(
        "qrbSetDomainData")(master, 1, "Studio", "ChannelType", nullptr);

    const std::string k = std::to_string(kiln);
    const std::string m = std::to_string(master);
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
    EXPECT_EQ(standin.Journal().size(), expected.size());
    standin.ClearJournal();
    EXPECT_TRUE(standin.Journal().empty());
    EXPECT_THROW(standin.Force("kilnOpenSessions", 4), std::invalid_argument);
}

// The helper reaches the copy that someone else loaded, and holds nothing itself.
TEST(KilnStandinHelper, FindsTheCopyInTheProcessWithoutHoldingIt) {
    const long unloads = KilnStandin::Unloads();
    {
        const KilnStandin held = KilnStandin::Load();
        EXPECT_TRUE(KilnStandin::IsInProcess());
        const KilnStandin found = KilnStandin::InProcess();
        ASSERT_EQ(found.LoadData("{}"), kSuccess);
        found.ClearJournal();
        SessionHandle handle = 0;
        EXPECT_EQ(held.Export<KilnOpenSessionFn>("kilnOpenSession")(&handle), kSuccess);
        EXPECT_EQ(found.Journal(), std::vector<std::string>{"kilnOpenSession() = 0 -> " + std::to_string(handle)});
        EXPECT_EQ(found.OpenSessions(KILN_STANDIN_KILN), held.OpenSessions(KILN_STANDIN_KILN));
    }
    EXPECT_FALSE(KilnStandin::IsInProcess());
    EXPECT_THROW(KilnStandin::InProcess(), std::runtime_error);
    EXPECT_EQ(KilnStandin::Unloads(), unloads + 1);
}

// Each variant lacks exactly its entry point, and unloads completely when its last reference goes.
TEST(KilnStandinVariants, LackOneEntryPointEachAndUnload) {
    for (const char* omitted : kCalledEntryPoints) {
        SCOPED_TRACE(omitted);
        const long loads = KilnStandin::Loads();
        const long unloads = KilnStandin::Unloads();
        {
            const KilnStandin variant = KilnStandin::Load(std::string("without-") + omitted);
            EXPECT_EQ(KilnStandin::Loads(), loads + 1);
            for (const auto* names : {&kCalledEntryPoints, &kNeverCalledEntryPoints}) {
                for (const char* name : *names) {
                    const bool exported = variant.Export<void (*)()>(name) != nullptr;
                    EXPECT_EQ(exported, std::string(name) != omitted) << name;
                }
            }
            // A fresh copy: its first handles are the first of each kind.
            ASSERT_EQ(variant.LoadData("{}"), kSuccess);
            const char* opens[] = {"kilnOpenSession", "qrbOpenSessionNoCreate", "qrbOpenCacheSession"};
            const SessionHandle firsts[] = {1001, 2001, 3001};
            for (int i = 0; i < 3; ++i) {
                const auto open = variant.Export<KilnOpenSessionFn>(opens[i]);
                if (open == nullptr) continue;
                SessionHandle handle = 0;
                EXPECT_EQ(open(&handle), kSuccess);
                EXPECT_EQ(handle, firsts[i]) << opens[i];
            }
        }
        EXPECT_EQ(KilnStandin::Unloads(), unloads + 1);
    }
}

}  // namespace
}  // namespace hollin
