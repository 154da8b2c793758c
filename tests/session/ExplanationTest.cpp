// The explain walk: every product gets the verdict that hollin_GetNext's own step gives it, the reads that
// made the verdict are exactly hollin_GetNext's, and the walk leaves the enumeration where it stands.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "session/Explanation.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"
#include "testkit/KilnStandin.h"
#include "testkit/Record.h"
#include "testkit/WholeSession.h"

namespace hollin {
namespace {

using testkit::EnumerateAll;
using testkit::KilnStandin;
using testkit::Record;

// The names in the order of the Verdict values, for readable failures. Its length also serves as
// the number of verdicts that the test data has to cover.
const char* const kVerdictNames[] = {
#define HOLLIN_VERDICT(name, summary, text) #name,
#include "session/Verdicts.def"
};

// One product per verdict, and the ways a path is found (the listing out of order).
constexpr const char* kVerdictData = R"({
  "kiln": { "payloads": {
    "{01}": { "4": { "NOXConfigPath": "C:\\A\\cfg\\app.xml" } },
    "{06}": { "4": { "NOXConfigPath": "C:\\A\\cfg\\app.xml" } },
    "{07}": { "4": { "NOXConfigPath": "C:\\A\\cfg\\app.xml" } },
    "{08}": { "4": { "NOXConfigPath": "C:\\A\\cfg\\app.xml" } },
    "{09}": { "4": { "NOXConfigPath": "C:\\A\\cfg\\app.xml" } },
    "{11}": { "4": { "NOXConfigPath": "" }, "0": { "NOXConfigPath": "" } },
    "{12}": { "4": { "NOXConfigPath": "\\cfg\\app.xml" } },
    "{14}": { "4": { "NOXConfigPath": "" }, "0": { "NOXConfigPath": "D:\\B\\cfg\\app.xml" } }
  } },
  "master": {
    "subdomains": ["{14}", "{13}", "{12}", "{11}", "{10}", "{09}", "{08}", "{07}", "{06}", "{05}", "{04}", "{03}",
                   "{02}", "{01}"],
    "domains": {
      "{01}": { "TarselUpdaterCode": "U" }, "{02}": {}, "{03}": { "TarselUpdaterCode": "NoChannel" },
      "{04}": { "TarselUpdaterCode": "Other" }, "{05}": { "TarselUpdaterCode": "Suppressed" },
      "{06}": { "TarselUpdaterCode": "NoId" }, "{07}": { "TarselUpdaterCode": "EmptyId" },
      "{08}": { "TarselUpdaterCode": "NoName" }, "{09}": { "TarselUpdaterCode": "EmptyName" },
      "{10}": { "TarselUpdaterCode": "U" }, "{11}": { "TarselUpdaterCode": "U" }, "{12}": { "TarselUpdaterCode": "U" },
      "{13}": { "TarselUpdaterCode": "U", "NOXConfigPath": "E:\\C\\cfg\\app.xml" }, "{14}": { "TarselUpdaterCode": "U" },
      "U": { "ChannelType": "Tarsel", "UpdateID": "id", "DisplayName": "name", "UpdaterVersion": "1" },
      "NoChannel": { "UpdateID": "id", "DisplayName": "name" },
      "Other": { "ChannelType": "TARSEL", "UpdateID": "id", "DisplayName": "name" },
      "Suppressed": { "ChannelType": "Tarsel", "Updates": "Suppress", "UpdateID": "id", "DisplayName": "name" },
      "NoId": { "ChannelType": "Tarsel", "DisplayName": "name" },
      "EmptyId": { "ChannelType": "Tarsel", "UpdateID": "", "DisplayName": "name" },
      "NoName": { "ChannelType": "Tarsel", "UpdateID": "id" },
      "EmptyName": { "ChannelType": "Tarsel", "UpdateID": "id", "DisplayName": "" }
    }
  }
})";

// The expected verdicts in code order, while the data lists the codes backwards. {13} has no
// payload and is listed through the path in its own Master domain; {14} is empty under selector 4
// and is listed through selector 0. {11} is empty under both, which differs from {10}, where no
// path exists anywhere.
const std::vector<std::pair<const char*, Verdict>> kVerdicts = {
    {"{01}", Verdict::listed},        {"{02}", Verdict::noUpdateDomain},  {"{03}", Verdict::noChannelType},
    {"{04}", Verdict::otherChannel},  {"{05}", Verdict::suppressed},      {"{06}", Verdict::noUpdateId},
    {"{07}", Verdict::emptyUpdateId}, {"{08}", Verdict::noDisplayName},   {"{09}", Verdict::emptyDisplayName},
    {"{10}", Verdict::noConfigPath},  {"{11}", Verdict::emptyConfigPath}, {"{12}", Verdict::emptyProductFolder},
    {"{13}", Verdict::listed},        {"{14}", Verdict::listed},
};

class Explanation : public ::testing::Test {
protected:
    void SetUp() override {
        standin.emplace(KilnStandin::Load());
        standin->Reset();
        ASSERT_EQ(standin->LoadData(kVerdictData), kSuccess) << standin->LastError();
    }
    void TearDown() override {
        testkit::ResetSessionState();
        standin.reset();
    }

    std::optional<KilnStandin> standin;
};

TEST_F(Explanation, EveryProductGetsTheVerdictOfItsRuleAndEveryVerdictIsShown) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    const std::vector<ProductExplanation> products = ExplainProducts(TheSession());
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(products.size(), kVerdicts.size());
    std::set<Verdict> seen;
    for (std::size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(products[i].productCode, kVerdicts[i].first);
        // Compares the names and not the enum values, so a failure prints a word instead of a
        // number. One side is a std::string, which makes this a comparison of text.
        EXPECT_EQ(kVerdictNames[static_cast<std::size_t>(products[i].verdict)],
                  std::string(kVerdictNames[static_cast<std::size_t>(kVerdicts[i].second)]))
            << products[i].productCode;
        seen.insert(products[i].verdict);
    }
    EXPECT_EQ(seen.size(), std::size(kVerdictNames));  // a verdict added to the list needs a product here
    // The listed products carry the records hollin_GetNext hands out.
    std::vector<Record> listed;
    for (const ProductExplanation& product : products) {
        if (product.verdict == Verdict::listed) listed.push_back(product.record);
    }
    // The records of {01}, {13} and {14}. They share the update domain U and differ in the folder
    // alone, each taken from another place: selector 4, the Master domain and selector 0.
    EXPECT_EQ(listed, (std::vector<Record>{
                          {"id", "name", "C:\\A", "1"}, {"id", "name", "E:\\C", "1"}, {"id", "name", "D:\\B", "1"}}));
    // Index 11 is {12}. Its path stays visible in the explanation although the folder cut from it
    // is empty and the product is not listed.
    EXPECT_EQ(products[11].configPath, "\\cfg\\app.xml");
}

// "qrbGetDomainData(2001, 1, "{01}", "TarselUpdaterCode") = 0 -> "U"" as (entry point, domain, key,
// selector, code), the handles left out.
using Read = std::tuple<std::string, std::string, std::string, std::int32_t, ResultCode>;

// Turns journal lines into comparable reads, in order. Lines that match neither pattern, such as
// opens, closes and the listing, are skipped.
std::vector<Read> ReadsOf(const std::vector<std::string>& journal) {
    // The patterns contain a parenthesis followed by a quote, which would end a plain raw string;
    // the delimiter re prevents that. The handle is matched but not captured, and the result code
    // may be negative.
    static const std::regex domainRead(R"re(^qrbGetDomainData\(\d+, 1, "([^"]*)", "([^"]*)"\) = (-?\d+))re");
    static const std::regex payloadRead(R"re(^kilnGetPayloadData\(\d+, "([^"]*)", (-?\d+), "([^"]*)"\) = (-?\d+))re");
    std::vector<Read> reads;
    std::smatch match;
    for (const std::string& line : journal) {
        if (std::regex_search(line, match, domainRead)) {
            // A domain read has no selector, so 0 stands in its place. ExplainProducts has to
            // report the same 0 for these reads, or the comparison with the walk fails.
            reads.emplace_back("qrbGetDomainData", match[1], match[2], 0, std::stoi(match[3]));
        } else if (std::regex_search(line, match, payloadRead)) {
            // The payload call names its selector before the key, so groups 2 and 3 change places
            // to fit the order of Read.
            reads.emplace_back("kilnGetPayloadData", match[1], match[3], std::stoi(match[2]), std::stoi(match[4]));
        }
    }
    return reads;
}

TEST_F(Explanation, TheReadsThatDecideAreExactlyThoseOfHollinGetNextAndTheRestAreTheWalksOwn) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    // Removes the calls made by the open, so that the first journal taken belongs to the
    // enumeration and the second to the walk.
    standin->ClearJournal();
    EnumerateAll();
    const std::vector<Read> enumeration = ReadsOf(standin->TakeJournal());
    ASSERT_FALSE(enumeration.empty());

    // The enumeration has reached its end here, and the walk still covers every product, because
    // it does not start from the enumeration's position.
    const std::vector<ProductExplanation> products = ExplainProducts(TheSession());
    const std::vector<Read> walk = ReadsOf(standin->TakeJournal());
    std::vector<Read> decided;
    std::vector<Read> all;
    for (const ProductExplanation& product : products) {
        for (const ValueRead& read : product.reads) {
            const Read shown{read.payload ? "kilnGetPayloadData" : "qrbGetDomainData", read.domain, read.key,
                             read.selector, read.code};
            all.push_back(shown);
            // Collects the reads marked as the enumeration's, in the order of the walk. Comparing
            // the vectors checks their order and number as well as their contents.
            if (read.byEnumeration) decided.push_back(shown);
        }
    }
    EXPECT_EQ(decided, enumeration);
    EXPECT_EQ(all, walk);  // every read of the walk is shown, none twice
    // The walk must also make reads of its own; without them the byEnumeration mark would separate
    // nothing and this test would prove little.
    EXPECT_GT(all.size(), decided.size());
}

TEST_F(Explanation, TheWalkLeavesTheEnumerationWhereItStands) {
    EXPECT_TRUE(ExplainProducts(TheSession()).empty());  // no session
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    UpdateRecord record{};
    // Uses up {01}. If the walk rewound the enumeration, {01} would come back below; if it moved
    // it on, {13} and {14} would be missing.
    ASSERT_EQ(hollin_GetNext(&record), 1);
    EXPECT_EQ(ExplainProducts(TheSession()).size(), kVerdicts.size());
    EXPECT_EQ(EnumerateAll(), (std::vector<Record>{{"id", "name", "E:\\C", "1"}, {"id", "name", "D:\\B", "1"}}));
    // SetObserver returns the observer that was set before, so a null result means that the walk
    // has taken its own away again.
    EXPECT_EQ(NOXQRBService::SetObserver(nullptr), nullptr);  // the walk's observer is gone
}

// The tools and tests tell records apart by all four texts; a null updater version is not an empty one.
TEST(ListedRecord, EqualsOnlyTheSameFourTextsAndTellsANullVersionFromAnEmptyOne) {
    const ListedRecord record{"id", "name", "C:\\A", "1"};
    EXPECT_EQ(record, (ListedRecord{"id", "name", "C:\\A", "1"}));
    // Each entry changes one field of the record above, so an equality that left out any of the
    // four texts would fail on one of them. Case matters: iD is not id.
    const ListedRecord others[] = {{"iD", "name", "C:\\A", "1"},
                                   {"id", "Name", "C:\\A", "1"},
                                   {"id", "name", "C:\\B", "1"},
                                   {"id", "name", "C:\\A", "2"},
                                   {"id", "name", "C:\\A", std::nullopt}};
    for (const ListedRecord& other : others) {
        EXPECT_FALSE(record == other) << testkit::Describe(other);
        EXPECT_TRUE(record != other) << testkit::Describe(other);
    }
    EXPECT_NE((ListedRecord{"id", "name", "C:\\A", ""}), (ListedRecord{"id", "name", "C:\\A", std::nullopt}));
}

TEST(ListedRecord, ACopyKeepsANullVersionNullAndTakesANullTextAsEmpty) {
    EXPECT_EQ(CopyRecord({"id", "name", "C:\\A", nullptr}), (ListedRecord{"id", "name", "C:\\A", std::nullopt}));
    EXPECT_EQ(CopyRecord({"id", "name", "C:\\A", ""}), (ListedRecord{"id", "name", "C:\\A", std::string()}));
    // The first three texts cannot express absence, so null becomes empty there. The version is
    // the one optional field and keeps the difference.
    EXPECT_EQ(CopyRecord({nullptr, nullptr, nullptr, "1"}), (ListedRecord{"", "", "", "1"}));
}

}  // namespace
}  // namespace hollin
