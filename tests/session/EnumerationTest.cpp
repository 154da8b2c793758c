// The whole job through the exported functions, against the stand-in database library: which products
// come back, in which order, with which texts, and what the database library was asked on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/ServiceLoader.h"
#include "session/Enumeration.h"
#include "session/Explanation.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/Journal.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin {
namespace {

using testkit::Calls;
using testkit::EnumerateAll;
using testkit::KilnStandin;
using testkit::Record;
using Lines = std::vector<std::string>;

// Each entry of Verdicts.def becomes its own name as a string. The tests index this array with a
// Verdict cast to a number, so the entries must stand in the same order as the enumerators,
// counted from zero.
const char* const kVerdictNames[] = {
#define HOLLIN_VERDICT(name, summary, text) #name,
#include "session/Verdicts.def"
};

// Every rule of the enumeration, one product each (the listing is deliberately out of order).
constexpr const char* kRules = R"({
  "kiln": { "payloads": {
    "{A}": { "4": { "NOXConfigPath": "C:\\Apps\\A\\cfg\\app.xml" } },
    "{B}": { "4": { "NOXConfigPath": "C:\\Apps\\B\\cfg\\app.xml" } },
    "{C}": { "4": { "NOXConfigPath": "C:\\Apps\\C\\cfg\\app.xml" } },
    "{D}": { "4": { "NOXConfigPath": "C:\\Apps\\D\\cfg\\app.xml" } },
    "{E}": { "4": { "NOXConfigPath": "C:\\Apps\\E\\cfg\\app.xml" } },
    "{F}": { "4": { "NOXConfigPath": "C:\\Apps\\F\\cfg\\app.xml" } },
    "{G}": { "4": { "NOXConfigPath": "C:\\Apps\\G\\cfg\\app.xml" } },
    "{H}": { "4": { "NOXConfigPath": "C:\\Apps\\H\\cfg\\app.xml" } },
    "{I}": { "4": { "NOXConfigPath": "C:\\Apps\\I\\cfg\\app.xml" } },
    "{J}": { "4": { "NOXConfigPath": "C:\\Apps\\J\\cfg\\app.xml" } },
    "{K}": { "4": { "NOXConfigPath": "" }, "0": { "NOXConfigPath": "D:\\Second\\cfg\\app.xml" } },
    "{M}": { "4": { "NOXConfigPath": "C:\\Apps\\M\\cfg\\app.xml" } },
    "{N}": { "4": { "NOXConfigPath": "C:\\Apps\\N\\cfg\\app.xml" } },
    "{O}": { "4": { "NOXConfigPath": "C:\\Apps\\O\\cfg\\app.xml" } },
    "{P}": { "4": { "NOXConfigPath": "C:\\Apps\\P\\cfg\\app.xml" } },
    "{Q}": { "4": { "NOXConfigPath": "\\cfg\\app.xml" } },
    "{S}": { "0": { "NOXConfigPath": "" } },
    "{T}": { "0": { "NOXConfigPath": "E:\\Only\\Zero\\app.xml" } }
  } },
  "master": {
    "subdomains": ["{T}", "{S}", "{R}", "{Q}", "{P}", "{O}", "{N}", "{M}", "{L}", "{K}", "{J}", "{I}", "{H}",
                   "{G}", "{F}", "{E}", "{D}", "{C}", "{B}", "{A}", "{A}"],
    "domains": {
      "{A}": { "TarselUpdaterCode": "UA", "AltKey": "UB" },
      "{B}": { "TarselUpdaterCode": "UB" },
      "{C}": { "TarselUpdaterCode": "UC" },
      "{D}": { "TarselUpdaterCode": "UD" },
      "{E}": { "TarselUpdaterCode": "UE" },
      "{F}": { "TarselUpdaterCode": "UF" },
      "{G}": { "AltKey": "UA" },
      "{H}": { "TarselUpdaterCode": "UH" },
      "{I}": { "TarselUpdaterCode": "UI" },
      "{J}": { "TarselUpdaterCode": "UJ" },
      "{K}": { "TarselUpdaterCode": "UK" },
      "{L}": { "TarselUpdaterCode": "UL", "NOXConfigPath": "C:\\Apps\\L\\cfg\\app.xml" },
      "{M}": { "TarselUpdaterCode": "UM" },
      "{N}": { "TarselUpdaterCode": "UN" },
      "{O}": { "TarselUpdaterCode": "UOP" },
      "{P}": { "TarselUpdaterCode": "UOP" },
      "{Q}": { "TarselUpdaterCode": "UQ" },
      "{R}": { "TarselUpdaterCode": "UR" },
      "{S}": { "TarselUpdaterCode": "US" },
      "{T}": { "TarselUpdaterCode": "UT" },
      "UA": { "ChannelType": "Tarsel", "UpdateID": "id-A", "DisplayName": "Returned", "UpdaterVersion": "1.0" },
      "UB": { "ChannelType": "Tarsel", "Updates": "Suppress", "UpdateID": "id-B", "DisplayName": "Suppressed" },
      "UC": { "ChannelType": "Tarsel", "Updates": "suppress", "UpdateID": "id-C", "DisplayName": "Lower case suppress", "UpdaterVersion": "3" },
      "UD": { "ChannelType": "Tarsel", "Updates": "Suppress ", "UpdateID": "id-D", "DisplayName": "Suppress with a space", "UpdaterVersion": "4" },
      "UE": { "ChannelType": "tarsel", "UpdateID": "id-E", "DisplayName": "Lower case channel" },
      "UF": { "ChannelType": "Tarsel ", "UpdateID": "id-F", "DisplayName": "Channel with a space" },
      "UH": { "UpdateID": "id-H", "DisplayName": "No channel" },
      "UI": { "ChannelType": "Tarsel", "UpdateID": "id-I", "DisplayName": "" },
      "UJ": { "ChannelType": "Tarsel", "UpdateID": "", "DisplayName": "Empty update id" },
      "UK": { "ChannelType": "Tarsel", "UpdateID": "id-K", "DisplayName": "Path under selector 0", "UpdaterVersion": "11" },
      "UL": { "ChannelType": "Tarsel", "UpdateID": "id-L", "DisplayName": "Path in the Master store", "UpdaterVersion": "12" },
      "UM": { "ChannelType": "Tarsel", "UpdateID": "id-M", "DisplayName": "No updater version" },
      "UN": { "ChannelType": "Tarsel", "UpdateID": "id-N", "DisplayName": "Empty updater version", "UpdaterVersion": "" },
      "UOP": { "ChannelType": "Tarsel", "UpdateID": "id-OP", "DisplayName": "Shared update domain", "UpdaterVersion": "15" },
      "UQ": { "ChannelType": "Tarsel", "UpdateID": "id-Q", "DisplayName": "Folder cut to nothing" },
      "UR": { "ChannelType": "Tarsel", "UpdateID": "id-R", "DisplayName": "No path anywhere" },
      "US": { "ChannelType": "Tarsel", "UpdateID": "id-S", "DisplayName": "Empty path under selector 0" },
      "UT": { "ChannelType": "Tarsel", "UpdateID": "id-T", "DisplayName": "Path only under selector 0", "UpdaterVersion": "20" }
    }
  },
  "cache": {}
})";

// The expected records, sorted by product code. {K} has an empty path under selector 4, so the one
// under selector 0 counts: D:\Second\cfg\app.xml gives D:\Second. {L} has no payload, and its path
// comes from its own Master domain. {C} and {D} come back because just the exact text "Suppress"
// suppresses. {O} and {P} share the update domain UOP, so id-OP appears twice with different
// folders. {M} has no version and {N} an empty one, and the two must stay distinguishable.
const std::vector<Record> kRulesReturn = {
    {"id-A", "Returned", "C:\\Apps\\A", "1.0"},
    {"id-C", "Lower case suppress", "C:\\Apps\\C", "3"},
    {"id-D", "Suppress with a space", "C:\\Apps\\D", "4"},
    {"id-K", "Path under selector 0", "D:\\Second", "11"},
    {"id-L", "Path in the Master store", "C:\\Apps\\L", "12"},
    {"id-M", "No updater version", "C:\\Apps\\M", std::nullopt},
    {"id-N", "Empty updater version", "C:\\Apps\\N", ""},
    {"id-OP", "Shared update domain", "C:\\Apps\\O", "15"},
    {"id-OP", "Shared update domain", "C:\\Apps\\P", "15"},
    {"id-T", "Path only under selector 0", "E:\\Only", "20"},
};

class Enumeration : public ::testing::Test {
protected:
    // The test holds the stand-in, so its journal outlives each session.
    void Load(const char* data) {
        standin.emplace(KilnStandin::Load());
        standin->Reset();
        // A fatal failure here leaves Load and nothing more. Called from SetUp it makes GoogleTest
        // skip the test body; called from inside a test, the body carries on.
        ASSERT_EQ(standin->LoadData(data), kSuccess) << standin->LastError();
    }
    void SetUp() override { Load(kRules); }
    void TearDown() override {
        testkit::ResetSessionState();
        standin.reset();
    }
    // Taking the journal also empties it. Several tests call this and drop the result, so that the
    // next Take shows the calls of the step under test and none from before it.
    Lines Take() { return standin->TakeJournal(); }

    std::optional<KilnStandin> standin;
};

TEST_F(Enumeration, ReturnsExactlyTheQualifyingProductsInCodeOrder) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    EXPECT_EQ(EnumerateAll(), kRulesReturn);
    // The fields start with marker texts, so a call past the end that wrote to the record, even
    // just nulls, would show in the check of updateId.
    UpdateRecord record{"x", "y", "z", "w"};
    EXPECT_EQ(hollin_GetNext(&record), 0);  // and at every later call
    EXPECT_STREQ(record.updateId, "x");
}

// Looks at the sorted list that the open leaves in the session, without enumerating. The data has
// no domains, and none are needed for this.
TEST_F(Enumeration, ProductCodesAreEachListedOnceInUnsignedByteOrder) {
    Load(R"({ "master": { "subdomains": ["b", "abc", "B", "a", "ab", "b", "\u00e9", "Z"] } })");
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    ASSERT_NE(TheSession().productCodes, nullptr);
    // Upper case sorts before lower case (B is 0x42, Z 0x5A, a 0x61), a prefix before the longer
    // text (ab, abc), and the doubled b is kept once. The é is the UTF-8 pair C3 A9 and must come
    // last: compared as signed chars, 0xC3 would be negative and would sort first.
    EXPECT_EQ(Lines(TheSession().productCodes->begin(), TheSession().productCodes->end()),
              (Lines{"B", "Z", "a", "ab", "abc", "b", "\xC3\xA9"}));
}

TEST_F(Enumeration, TheEnumerationMakesOnlyReadsOnTheKeptSessions) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    // The open makes four calls: Master, Cache and KILN are opened in that order, then the product
    // codes are listed. The listing is complete at this point, so hollin_GetNext needs nothing but
    // value reads.
    EXPECT_EQ(Calls(Take()), (Lines{"qrbOpenSessionNoCreate", "qrbOpenCacheSession", "kilnOpenSession",
                                    "qrbGetDomainDataSubdomains"}));
    EnumerateAll();
    for (const std::string& call : Calls(Take())) {
        // An open, a close or a second listing during the enumeration would fail here, as would
        // any read through another entry point.
        EXPECT_TRUE(call == "qrbGetDomainData" || call == "kilnGetPayloadData") << call;
    }
    EXPECT_EQ(hollin_CloseSession(), 1);
    EXPECT_EQ(Calls(Take()), (Lines{"qrbCloseSession", "qrbCloseSession", "kilnCloseSession"}));
    for (const std::int32_t kind : KilnStandin::kSessionKinds) EXPECT_EQ(standin->OpenSessions(kind), 0) << kind;
}

// A database library promises only that 0 is no session: its handles of different kinds may be equal.
// Whatever the numbering, the reads use the handle of the kind they need, and each kept session is closed
// once, through its own kind's entry point, in the order Cache, Master, KILN.
TEST_F(Enumeration, EachSessionIsReadAndClosedThroughItsOwnKindWhateverTheNumbering) {
    struct Case {
        const char* what;
        std::int32_t numbering;
    };
    // Equal handles expose code that tells sessions apart by number alone, for instance by
    // skipping a close because that number was closed already. Distinct handles expose a read or a
    // close that passes the handle of the wrong kind, which equal numbers would hide.
    const Case cases[] = {
        {"distinct handles", KILN_STANDIN_NUMBER_DISTINCT},
        {"every kind from 1", KILN_STANDIN_NUMBER_PER_KIND},
        {"KILN from 1, the stores sharing a counter", KILN_STANDIN_NUMBER_SHARED_STORES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The numbering has to be set before the open, since that is when handles are handed out.
        // The previous pass has closed its session by then.
        standin->SetNumbering(c.numbering);
        ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
        // "qrbOpenSessionNoCreate() = 0 -> 2001": the handle each open handed out.
        const Lines opens = Take();
        // The next lines index the first three entries, so a shorter journal must end the test
        // here. More than three are expected, because the listing follows the opens.
        ASSERT_GE(opens.size(), 3u);
        const std::string master = testkit::HandedOut(opens[0]);
        const std::string cache = testkit::HandedOut(opens[1]);
        const std::string kiln = testkit::HandedOut(opens[2]);
        EXPECT_EQ(Calls(Lines(opens.begin(), opens.begin() + 3)),
                  (Lines{"qrbOpenSessionNoCreate", "qrbOpenCacheSession", "kilnOpenSession"}));

        EXPECT_EQ(EnumerateAll(), kRulesReturn);
        for (const std::string& line : Take()) {
            // rfind with position 0 looks for the prefix at the start of the line and nowhere
            // else. Payload reads must carry the KILN handle and every other read the Master
            // handle; no read is expected to use the Cache handle.
            const std::string expected = line.rfind("kilnGetPayloadData", 0) == 0 ? kiln : master;
            // Cuts out the text after the opening parenthesis, one character longer than the
            // handle, so that the comma is compared too. For "qrbGetDomainData(2001, 1, ..." and
            // handle 2001 that is "2001,". Without the comma an expected 1 would also match a
            // handle 12.
            EXPECT_EQ(line.substr(line.find('(') + 1, expected.size() + 1), expected + ",") << line;
        }
        EXPECT_EQ(hollin_CloseSession(), 1);
        // The whole lines are compared, not just the names of the calls, so each close must carry
        // its own kind's handle and must have succeeded with 0.
        EXPECT_EQ(Take(), (Lines{"qrbCloseSession(" + cache + ") = 0", "qrbCloseSession(" + master + ") = 0",
                                 "kilnCloseSession(" + kiln + ") = 0"}));
        for (const std::int32_t kind : KilnStandin::kSessionKinds) EXPECT_EQ(standin->OpenSessions(kind), 0) << kind;
    }
}

// The reads of one product that does not qualify stop at the first that decides it.
TEST_F(Enumeration, AProductWithoutUpdateDomainOrChannelIsPassedOverWithoutFurtherReads) {
    // {G} has a domain but no TarselUpdaterCode in it. {H} names the update domain UH, which has
    // an UpdateID but no ChannelType. Neither product has a payload, so a path read would be a
    // further journal line.
    Load(R"({ "master": { "subdomains": ["{G}", "{H}"], "domains": {
        "{G}": {}, "{H}": { "TarselUpdaterCode": "UH" }, "UH": { "UpdateID": "id" } } } })");
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    Take();
    EXPECT_TRUE(EnumerateAll().empty());
    const Lines journal = Take();
    // One read settles {G} and two settle {H}: its update domain is found, then the ChannelType is
    // missing. The size is asserted because the three entries are indexed below.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_NE(journal[0].find(R"("{G}", "TarselUpdaterCode") = 8)"), std::string::npos) << journal[0];
    EXPECT_NE(journal[1].find(R"("{H}", "TarselUpdaterCode") = 0)"), std::string::npos) << journal[1];
    EXPECT_NE(journal[2].find(R"("UH", "ChannelType") = 8)"), std::string::npos) << journal[2];
}

// Opens three sessions in a row without closing any. Under AltKey just {A} and {G} name an update
// domain. The record for {G} takes its id, name and version from UA but its folder from the path
// of {G} itself, hence C:\Apps\G beside the texts known from {A}.
TEST_F(Enumeration, TheCodeKeyAndDirectoryOfTheLatestOpenAreInForce) {
    ASSERT_EQ(hollin_OpenSession("C:\\First", nullptr), 1);
    UpdateRecord record{};
    // Moves the first session past {A}, so that a reopen which kept the old position or the old
    // code list would show up below.
    ASSERT_EQ(hollin_GetNext(&record), 1);
    EXPECT_STREQ(record.updateId, "id-A");

    // Reopening closes the first session and starts again, from the first code, under the new key.
    ASSERT_EQ(hollin_OpenSession("C:\\Second", "AltKey"), 1);
    // The second directory replaces the first in the search list; it is not added to it.
    EXPECT_EQ(ServiceLoader::Current()->SearchDirectories(), Lines{"C:\\Second"});
    // {A} names the suppressed UB under AltKey, {G} names UA.
    EXPECT_EQ(EnumerateAll(), (std::vector<Record>{{"id-A", "Returned", "C:\\Apps\\G", "1.0"}}));

    ASSERT_EQ(hollin_OpenSession(nullptr, ""), 1);  // the empty key is a key like any other
    EXPECT_TRUE(EnumerateAll().empty());
}

TEST_F(Enumeration, RecordTextsBelongToTheSessionUntilTheNextCall) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    UpdateRecord record{};
    ASSERT_EQ(hollin_GetNext(&record), 1);
    ASSERT_NE(TheSession().recordTexts, nullptr);
    // These four checks compare addresses, not characters: the record must point at the session's
    // own buffers rather than at copies. {A}, the first product, has all four texts, so no check
    // passes merely because both sides are null.
    EXPECT_EQ(record.updateId, TheSession().recordTexts->slot[kUpdateIdSlot].get());
    EXPECT_EQ(record.displayName, TheSession().recordTexts->slot[kDisplayNameSlot].get());
    EXPECT_EQ(record.productFolder, TheSession().recordTexts->slot[kProductFolderSlot].get());
    EXPECT_EQ(record.updaterVersion, TheSession().recordTexts->slot[kUpdaterVersionSlot].get());
    // From here on the pointers in record dangle and must not be read. A host that wants to keep a
    // text has to copy it before its next successful step.
    EnumerateAll();  // the call that ends the enumeration releases the last record's texts too
    for (const auto& text : TheSession().recordTexts->slot) EXPECT_EQ(text, nullptr);
}

// A host that passes no record gets 0 and loses nothing: no product is consumed, no read is made, and the
// texts of the last record stay valid.
TEST_F(Enumeration, ANullRecordIsRefusedAndConsumesNothing) {
    EXPECT_EQ(hollin_GetNext(nullptr), 0);  // before any session
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    EXPECT_EQ(hollin_GetNext(nullptr), 0);  // with products waiting
    UpdateRecord first{};
    // The first record must still be the one for {A}, although a refused call came after the open.
    ASSERT_EQ(hollin_GetNext(&first), 1);
    // Drops the calls of the open and of the first record, so that the empty journal below speaks
    // for the refused call alone.
    Take();
    EXPECT_EQ(hollin_GetNext(nullptr), 0);
    EXPECT_TRUE(Take().empty());
    // CopyRecord must run before EnumerateAll, whose first call releases the texts that first
    // points at. The copy then stands at the front, and the whole list can be compared with
    // kRulesReturn: {A} from here, the other nine from the enumeration.
    std::vector<Record> all{CopyRecord(first)};  // read after the refused call: still the library's live texts
    for (const Record& record : EnumerateAll()) all.push_back(record);
    EXPECT_EQ(all, kRulesReturn);
    EXPECT_EQ(hollin_GetNext(nullptr), 0);  // at the end as well
    // A refused null record is the host's mistake and must not count as a failure of the session.
    EXPECT_EQ(TheSession().sessionFailed, 0);
}

// Covers trouble during the open itself. The open still reports 1 each time, the first
// hollin_GetNext reports the end, and the close succeeds, so a host needs no special path for a
// machine without products or without a database.
TEST_F(Enumeration, AFailedOrEmptyListingOpensASessionWithoutProducts) {
    struct Case {
        const char* what;
        void (*arrange)(KilnStandin&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. The
    // ASSERT_EQ inside one of them compiles because the lambda returns void, and its failure would
    // leave just the lambda.
    const Case cases[] = {
        {"listing fails", [](KilnStandin& k) { k.Force("qrbGetDomainDataSubdomains", 12); }},
        {"success with no list", [](KilnStandin& k) { k.ForceNullOutput("qrbGetDomainDataSubdomains"); }},
        {"no Master store", [](KilnStandin& k) { ASSERT_EQ(k.LoadData(R"({"master": {"exists": false}})"), 0); }},
        {"no database at all",
         [](KilnStandin& k) {
             k.Force("qrbOpenSessionNoCreate", 5);
             k.Force("qrbOpenCacheSession", 5);
             k.Force("kilnOpenSession", 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the full rules again, so an empty result comes from what this case
        // arranged and not from data that an earlier one replaced.
        Load(kRules);
        c.arrange(*standin);
        ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
        UpdateRecord record{};
        EXPECT_EQ(hollin_GetNext(&record), 0);
        EXPECT_EQ(hollin_CloseSession(), 1);
    }
}

// Products with several faults at once get the verdict of the first of them in the order of
// session/Verdicts.def, the order of hollin_GetNext's steps; the eligibility model judges the same.
TEST_F(Enumeration, AProductWithSeveralFaultsGetsTheVerdictOfTheFirstInTheOrderOfTheVerdicts) {
    using testkit::DomainValues;
    // The states of the configuration path that a case can ask for. The switch below turns each
    // into payload values, and no product here gets a path in its own Master domain.
    enum class Path { good, none, empty, cutToNothing };
    struct Case {
        const char* what;
        DomainValues updateDomain;  // none at all: the product has no code key
        Path path;
        const char* verdict;
    };
    // Every case joins one fault with at least one that is checked later, so swapping two steps of
    // hollin_GetNext changes a verdict. For example, a suppressed product without UpdateID must be
    // "suppressed", because Updates is judged before UpdateID. Faults of the path come last and
    // never win here.
    const Case cases[] = {
        {"no update domain, no configuration path", {}, Path::none, "noUpdateDomain"},
        {"no ChannelType, suppressed, no UpdateID",
         {{"Updates", "Suppress"}, {"DisplayName", "name"}},
         Path::good,
         "noChannelType"},
        {"another channel, suppressed",
         {{"ChannelType", "Other"}, {"Updates", "Suppress"}, {"UpdateID", "id"}, {"DisplayName", "name"}},
         Path::good,
         "otherChannel"},
        {"another channel, no UpdateID, no DisplayName, no configuration path",
         {{"ChannelType", "tarsel"}},
         Path::none,
         "otherChannel"},
        {"suppressed, no UpdateID, empty DisplayName",
         {{"ChannelType", "Tarsel"}, {"Updates", "Suppress"}, {"DisplayName", ""}},
         Path::good,
         "suppressed"},
        {"suppressed, no configuration path",
         {{"ChannelType", "Tarsel"}, {"Updates", "Suppress"}, {"UpdateID", "id"}, {"DisplayName", "name"}},
         Path::none,
         "suppressed"},
        {"no UpdateID, no DisplayName", {{"ChannelType", "Tarsel"}}, Path::good, "noUpdateId"},
        {"no UpdateID, empty DisplayName, no configuration path",
         {{"ChannelType", "Tarsel"}, {"DisplayName", ""}},
         Path::none,
         "noUpdateId"},
        {"empty UpdateID, no DisplayName", {{"ChannelType", "Tarsel"}, {"UpdateID", ""}}, Path::good, "emptyUpdateId"},
        {"empty UpdateID, no configuration path",
         {{"ChannelType", "Tarsel"}, {"UpdateID", ""}, {"DisplayName", "name"}},
         Path::none,
         "emptyUpdateId"},
        {"no DisplayName, empty configuration path",
         {{"ChannelType", "Tarsel"}, {"UpdateID", "id"}},
         Path::empty,
         "noDisplayName"},
        {"empty DisplayName, no configuration path",
         {{"ChannelType", "Tarsel"}, {"UpdateID", "id"}, {"DisplayName", ""}},
         Path::none,
         "emptyDisplayName"},
        {"empty DisplayName, folder cut to nothing",
         {{"ChannelType", "Tarsel"}, {"UpdateID", "id"}, {"DisplayName", ""}},
         Path::cutToNothing,
         "emptyDisplayName"},
    };
    testkit::ProductDatabase database;
    // A reference into the database, so the codes appended below become part of the data that is
    // written out as JSON and handed to the model.
    std::vector<std::string>& listing = *database.master.subdomains;
    std::map<std::string, std::pair<const char*, const char*>> expected;  // product code -> case, verdict
    for (const Case& c : cases) {
        // Codes start at {10} and reach {22} for the thirteen cases. With two digits throughout,
        // byte order equals the order of the cases; single digits would break that, as {10} sorts
        // before {2}.
        const std::string code = "{" + std::to_string(listing.size() + 10) + "}";
        listing.push_back(code);
        expected[code] = {c.what, c.verdict};
        // Creates the product's domain even if it stays empty. A case without an update domain is
        // therefore a known product that lacks the code key, not one without a domain.
        DomainValues& product = database.master.domains[code];
        if (!c.updateDomain.empty()) {
            // The update domain of {11} is U{11}. Each product has its own, so the faults of one
            // case cannot reach another, and since it is not in the listing it is not taken for a
            // product.
            product["TarselUpdaterCode"] = "U" + code;
            database.master.domains["U" + code] = c.updateDomain;
        }
        auto& payloads = database.payloads[code];
        switch (c.path) {
            case Path::good:
                payloads[4]["NOXConfigPath"] = "C:\\Apps\\P\\cfg\\app.xml";
                break;
            case Path::none:
                // The lookup above has already created an entry, so it has to be erased for the
                // product to have no payload at all. After that the reference payloads is dead,
                // and this branch must not use it.
                database.payloads.erase(code);
                break;
            case Path::empty:
                // Both selectors need the empty path: an empty one under selector 4 leads on to
                // selector 0, as {K} in kRules shows.
                payloads[4]["NOXConfigPath"] = "";
                payloads[0]["NOXConfigPath"] = "";
                break;
            case Path::cutToNothing:
                payloads[4]["NOXConfigPath"] = "\\cfg\\app.xml";
                break;
        }
    }
    Load(testkit::ToStandinJson(database).c_str());

    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    const std::vector<ProductExplanation> explained = ExplainProducts(TheSession());
    const std::vector<testkit::ProductVerdict> modelled = testkit::Verdicts(database, {});
    // Both sizes must be checked before the loop, which runs over explained but indexes modelled
    // with the same k.
    ASSERT_EQ(explained.size(), std::size(cases));
    ASSERT_EQ(modelled.size(), std::size(cases));
    for (std::size_t k = 0; k < explained.size(); ++k) {
        // Looks the case up by product code instead of by position; at throws for a code that no
        // case created, which fails the test.
        const auto& [what, verdict] = expected.at(explained[k].productCode);
        // Both sides are C strings, so their characters must be compared; EXPECT_EQ would compare
        // the two addresses.
        EXPECT_STREQ(kVerdictNames[static_cast<std::size_t>(explained[k].verdict)], verdict) << what;
        EXPECT_EQ(modelled[k].productCode, explained[k].productCode);
        EXPECT_EQ(modelled[k].verdict, verdict) << what << " (the model)";
    }
    // No case expects the verdict "listed", so hollin_GetNext itself must return nothing from the
    // same session.
    EXPECT_TRUE(EnumerateAll().empty());
}

TEST(ProductFolder, IsTheTextBeforeTheSecondToLastBackslash) {
    // In D:\Prod\app.xml the second-to-last backslash is the one after the colon, which leaves D:
    // without a backslash. With fewer than two backslashes there is no such place, and the path
    // comes back whole. Forward slashes do not count. In C:\A\\b the two adjacent backslashes are
    // the last two, so the cut falls before the first of them.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Apps\\Prod\\cfg\\app.xml", "D:\\Apps\\Prod"},
        {"D:\\Prod\\app.xml", "D:"},
        {"D:\\app.xml", "D:\\app.xml"},
        {"app.xml", "app.xml"},
        {"D:/Apps/Prod/cfg/app.xml", "D:/Apps/Prod/cfg/app.xml"},
        {"\\cfg\\app.xml", ""},
        {"\\\\", ""},
        {"\\app.xml", "\\app.xml"},
        {"C:\\A\\\\b", "C:\\A"},
        {"", ""},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(ProductFolder(path), folder) << path;
}

// Without a test holding it, the database library is loaded from the caller's directory and unloaded again
// when the session closes; the next session loads it anew.
class EnumerationLoadingTheLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(KilnStandin::IsInProcess());
        dataFile = ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".json");
        // The stream is a temporary, destroyed at the end of the statement. The file is therefore
        // written and closed before the library is loaded and reads it.
        std::ofstream(dataFile) << kRules;
        KilnStandin::SetDataFileVariable(dataFile);
    }
    // The session goes first, and the library with it, before the data file is removed. The
    // variable is cleared so that later tests do not inherit the name of a deleted file.
    void TearDown() override {
        testkit::ResetSessionState();
        KilnStandin::SetDataFileVariable("");
        std::remove(dataFile.c_str());
    }
    std::string dataFile;
};

TEST_F(EnumerationLoadingTheLibrary, CloseUnloadsTheDatabaseLibrary) {
    // The counters run for the whole process and may already be above zero from other tests, so
    // the checks use the difference: loads + 1 after the first session, loads + 2 after the
    // second.
    const long loads = KilnStandin::Loads();
    const long unloads = KilnStandin::Unloads();
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        ASSERT_EQ(hollin_OpenSession(testkit::KilnStandinDirectory().c_str(), nullptr), 1);
        EXPECT_TRUE(KilnStandin::IsInProcess());
        EXPECT_EQ(EnumerateAll(), kRulesReturn);
        EXPECT_EQ(hollin_CloseSession(), 1);
        // Nothing but the session held the library, so the close must take it out of the process.
        // Otherwise the second pass would find it still there and the load count would stay
        // behind.
        EXPECT_FALSE(KilnStandin::IsInProcess());
        EXPECT_EQ(KilnStandin::Loads(), loads + session);
        EXPECT_EQ(KilnStandin::Unloads(), unloads + session);
    }
}

// A missing database library does not fail the open: it reports 1 and the session lists nothing.
// The second open comes without a close in between, and must search again instead of keeping the
// earlier failure.
TEST_F(EnumerationLoadingTheLibrary, WithoutTheDirectoryTheLibraryIsNotFound) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    EXPECT_TRUE(EnumerateAll().empty());
    EXPECT_FALSE(KilnStandin::IsInProcess());
    // The next session's directory is the one in force.
    ASSERT_EQ(hollin_OpenSession(testkit::KilnStandinDirectory().c_str(), nullptr), 1);
    EXPECT_EQ(EnumerateAll().size(), kRulesReturn.size());
}

}  // namespace
}  // namespace hollin
