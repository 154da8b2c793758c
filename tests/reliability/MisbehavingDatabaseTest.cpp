// A database library that misbehaves, through the stand-in's controls: entry points that fail with codes
// the library does and does not know, successes without a value text or without a handle, a huge listing,
// huge values, bytes above 0x7F. Each time the session opens, and the records are exactly those that the
// eligibility model computes from the data served and the forced results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/SessionState.h"
#include "support/LogCapture.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using testkit::Describe;
using testkit::EnumerateAll;
using testkit::ForcedResult;
using testkit::FromStandinJson;
using testkit::KilnStandin;
using testkit::ProductDatabase;
using testkit::QualifyingRecords;
using testkit::Record;
using testkit::SampleDatabaseText;
using testkit::ToStandinJson;

// The ones that hand something out: their success may come without it.
constexpr const char* kEntryPointsWithOutput[] = {
    kiln::kilnOpenSession::kName,  kiln::qrbOpenSessionNoCreate::kName,     kiln::qrbOpenCacheSession::kName,
    kiln::qrbGetDomainData::kName, kiln::qrbGetDomainDataSubdomains::kName, kiln::kilnGetPayloadData::kName,
};
// Codes the library knows (memory, not found, invalid session, internal), and codes it does not.
constexpr std::int32_t kFailureCodes[] = {
    3, 8, 9, 12, -1, std::numeric_limits<std::int32_t>::min(), 18, std::numeric_limits<std::int32_t>::max(),
};
// From which call of the entry point on it misbehaves: the first, or one somewhere in the enumeration.
constexpr std::int32_t kFromCalls[] = {1, 2, 3, 5, 8, 13, 21, 34, 55};

class MisbehavingDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        standin.emplace(KilnStandin::Load());
        standin->Reset();
        standin->SetJournal(false);
    }
    void TearDown() override {
        testkit::ResetSessionState();
        standin.reset();
    }

    // One whole session over the data with the results forced; the records must be the model's.
    void ExpectTheModelsRecords(const std::string& json, const ProductDatabase& database,
                                const std::vector<ForcedResult>& forced, const std::string& codeKey) {
        ASSERT_EQ(standin->LoadData(json), 0) << standin->LastError();
        standin->ClearForcing();
        for (const ForcedResult& f : forced) {
            if (f.nullOutput) {
                standin->ForceNullOutput(f.entryPoint, f.code, f.fromCall);
            } else {
                standin->Force(f.entryPoint, f.code, f.fromCall);
            }
        }
        ASSERT_EQ(hollin_OpenSession(nullptr, codeKey.c_str()), 1);
        EXPECT_EQ(EnumerateAll(), QualifyingRecords(database, forced, codeKey));
        EXPECT_EQ(hollin_CloseSession(), 1);
        standin->ClearForcing();
    }
    void ExpectTheModelsRecords(const ProductDatabase& database, const std::string& codeKey = kDefaultCodeKey) {
        ExpectTheModelsRecords(ToStandinJson(database), database, {}, codeKey);
    }

    std::optional<KilnStandin> standin;
};

TEST_F(MisbehavingDatabase, EveryCalledEntryPointFailingInTurn) {
    const std::string sample = SampleDatabaseText();
    const ProductDatabase database = FromStandinJson(sample);
    for (const char* entryPoint : kCalledEntryPoints) {
        for (const std::int32_t code : kFailureCodes) {
            for (const std::int32_t fromCall : kFromCalls) {
                const ForcedResult forced{entryPoint, code, false, fromCall};
                SCOPED_TRACE(Describe(forced));
                ExpectTheModelsRecords(sample, database, {forced}, kDefaultCodeKey);
            }
        }
    }
}

// A success without its output is the database library's fault: no handle, no text, no list.
TEST_F(MisbehavingDatabase, SuccessWithoutTheOutput) {
    const std::string sample = SampleDatabaseText();
    const ProductDatabase database = FromStandinJson(sample);
    for (const char* entryPoint : kEntryPointsWithOutput) {
        for (const std::int32_t fromCall : kFromCalls) {
            const ForcedResult forced{entryPoint, 0, true, fromCall};
            SCOPED_TRACE(Describe(forced));
            ExpectTheModelsRecords(sample, database, {forced}, kDefaultCodeKey);
        }
    }
}

// The quoted arguments of a journal line `qrbGetDomainData(2001, 1, "domain", "key") = 0 -> null`.
std::vector<std::string> QuotedArguments(const std::string& line) {
    std::vector<std::string> texts;
    for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
        const std::size_t close = line.find('"', open + 1);
        texts.push_back(line.substr(open + 1, close - open - 1));
        open = close + 1;
        if (line.compare(open, 2, ", ") != 0) break;  // the last argument
    }
    return texts;
}

// Each read that got a success without a value text is a failed read, logged with what it asked for.
TEST_F(MisbehavingDatabase, ASuccessWithoutValueTextIsAFailedReadAndLogged) {
    const std::string sample = SampleDatabaseText();
    const ProductDatabase database = FromStandinJson(sample);
    struct Case {
        const char* entryPoint;
        std::int32_t fromCall;
    };
    for (const Case& c : {Case{"qrbGetDomainData", 1}, Case{"qrbGetDomainData", 30}, Case{"kilnGetPayloadData", 1},
                          Case{"kilnGetPayloadData", 4}}) {
        const ForcedResult forced{c.entryPoint, 0, true, c.fromCall};
        SCOPED_TRACE(Describe(forced));
        testkit::LogCapture log;
        standin->SetJournal(true);
        standin->ClearJournal();
        ExpectTheModelsRecords(sample, database, {forced}, kDefaultCodeKey);

        std::vector<std::string> expected;
        for (const std::string& line : standin->Journal()) {
            if (line.rfind(std::string(c.entryPoint) + "(", 0) != 0 ||
                line.find(") = 0 -> null") == std::string::npos) {
                continue;
            }
            const std::vector<std::string> arguments = QuotedArguments(line);
            ASSERT_EQ(arguments.size(), 2u) << line;
            expected.push_back(std::string(c.entryPoint) == "qrbGetDomainData"
                                   ? "QRBService: Failed to read value for key [" + arguments[1] + "] in hive [" +
                                         arguments[0] + "]: no value text returned\n"
                                   : "QRBService: Failed to read payload value for key [" + arguments[1] +
                                         "]: no value text returned\n");
        }
        std::vector<std::string> logged;
        for (const std::string& message : log.Messages("QRBService")) {
            if (message.find("no value text returned") != std::string::npos) logged.push_back(message);
        }
        EXPECT_FALSE(expected.empty()) << "the forcing never applied";
        EXPECT_EQ(logged, expected);
    }
}

// 100000 names: every tenth repeats an earlier one, every thousandth is empty (and the empty name is a
// product like any other); a seventh of the distinct names qualify, others are suppressed, on another
// channel or have no update domain at all.
TEST_F(MisbehavingDatabase, AListingOf100000NamesWithDuplicatesAndEmptyNames) {
    ProductDatabase database;
    std::vector<std::string>& names = *database.master.subdomains;
    std::set<std::string> distinct;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = i % 1000 == 0 ? ""
                                 : i % 10 == 0 ? names[static_cast<std::size_t>(i / 2)]
                                               : "P" + std::to_string(i);
        names.push_back(name);
        if (!distinct.insert(name).second) continue;
        const int kind = i % 7;
        if (kind > 2 && !name.empty()) continue;  // listed, with no domain
        const std::string updateDomain = "U" + name;
        database.master.domains[name]["TarselUpdaterCode"] = updateDomain;
        database.master.domains[updateDomain] = {{"ChannelType", kind == 2 ? "Other" : "Tarsel"},
                                                 {"UpdateID", "id-" + name},
                                                 {"DisplayName", "Product " + name}};
        if (kind == 1) database.master.domains[updateDomain]["Updates"] = "Suppress";
        if (i % 3 == 0) database.master.domains[updateDomain]["UpdaterVersion"] = std::to_string(i);
        database.payloads[name][4]["NOXConfigPath"] = "C:\\Apps\\" + name + "\\cfg\\app.xml";
    }
    ASSERT_EQ(names.size(), 100000u);
    ASSERT_TRUE(distinct.count(""));

    const std::vector<Record> expected = QualifyingRecords(database, {});
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_EQ(standin->LoadData(ToStandinJson(database)), 0) << standin->LastError();
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    ASSERT_NE(TheSession().productCodes, nullptr);
    EXPECT_EQ(TheSession().productCodes->size(), distinct.size());
    EXPECT_EQ(EnumerateAll(), expected);
    EXPECT_EQ(hollin_CloseSession(), 1);
}

std::string Repeated(const std::string& pattern, std::size_t length) {
    std::string text;
    text.reserve(length);
    while (text.size() < length) text += pattern;
    text.resize(length);
    return text;
}

// Values of 1 MiB, a product code and an update domain of 1 MiB, a configuration path whose folder is 1 MiB.
TEST_F(MisbehavingDatabase, ValuesOfOneMebibyte) {
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    ProductDatabase database;
    const std::string code = "Big " + Repeated("0123456789ABCDEF", kMiB);
    const std::string updateDomain = Repeated("Update domain ", kMiB);
    const std::string folder = "C:\\" + Repeated("Program Files\\Tarsel ", kMiB);
    *database.master.subdomains = {code, "small"};  // "Big ..." comes first
    database.master.domains[code]["TarselUpdaterCode"] = updateDomain;
    database.master.domains["small"]["TarselUpdaterCode"] = updateDomain;
    database.master.domains[updateDomain] = {{"ChannelType", "Tarsel"},
                                             {"UpdateID", Repeated("id-", kMiB)},
                                             {"DisplayName", Repeated("Tarsel Studio ", kMiB)},
                                             {"UpdaterVersion", Repeated("24.3.", kMiB)}};
    database.payloads[code][4]["NOXConfigPath"] = folder + "\\cfg\\app.xml";
    database.payloads["small"][0]["NOXConfigPath"] = "D:\\Small\\" + Repeated("x", kMiB) + "\\app.xml";

    const std::vector<Record> expected = QualifyingRecords(database, {});
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_TRUE(expected[0].productFolder == folder);  // not printed: a mebibyte of text says nothing
    EXPECT_EQ(expected[0].displayName.size(), kMiB);
    ExpectTheModelsRecords(database);
}

// Every byte that UTF-8 text can hold above 0x7F: 0x80-0xBF and the lead bytes 0xC2-0xF4.
std::string HighBytes() {
    std::string text;
    for (unsigned second = 0x80; second <= 0xBF; ++second) text += {'\xC2', static_cast<char>(second)};
    for (unsigned lead = 0xC3; lead <= 0xDF; ++lead) text += {static_cast<char>(lead), '\x80'};
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead)
        text += {static_cast<char>(lead), lead == 0xE0 ? '\xA0' : '\x80', '\x80'};
    for (unsigned lead = 0xF0; lead <= 0xF4; ++lead)
        text += {static_cast<char>(lead), lead == 0xF0 ? '\x90' : '\x80', '\x80', '\x80'};
    return text;
}

std::set<unsigned> BytesOf(const std::string& text) {
    std::set<unsigned> bytes;
    for (const char c : text) bytes.insert(static_cast<unsigned char>(c));
    return bytes;
}

TEST_F(MisbehavingDatabase, BytesAbove0x7FPassThroughUnchanged) {
    const std::string high = HighBytes();
    const std::string codeKey = "Code " + high;
    ProductDatabase database;
    *database.master.subdomains = {"{" + high + "}", high, "plain"};
    for (const std::string& code : *database.master.subdomains) {
        database.master.domains[code][codeKey] = "Update " + high;
        std::string path = "C:\\";
        path.append(high).append("\\").append(code).append("\\cfg\\").append(high).append(".xml");
        database.payloads[code][4]["NOXConfigPath"] = path;
    }
    database.master.domains["Update " + high] = {{"ChannelType", "Tarsel"},
                                                 {"UpdateID", high},
                                                 {"DisplayName", "Name " + high},
                                                 {"UpdaterVersion", high + "\xC3\xBF"}};

    const std::vector<Record> expected = QualifyingRecords(database, {}, codeKey);
    ASSERT_EQ(expected.size(), 3u);
    std::set<unsigned> wanted;
    for (unsigned b = 0x80; b <= 0xBF; ++b) wanted.insert(b);
    for (unsigned b = 0xC2; b <= 0xF4; ++b) wanted.insert(b);
    for (const Record& record : expected) {
        for (const std::string* text : {&record.updateId, &record.productFolder, &*record.updaterVersion}) {
            const std::set<unsigned> bytes = BytesOf(*text);
            EXPECT_TRUE(std::includes(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()));
        }
    }
    ExpectTheModelsRecords(database, codeKey);
}

// The caller's code key reaches the database library byte for byte, even bytes no UTF-8 text holds.
TEST_F(MisbehavingDatabase, ACodeKeyOfAnyBytesReachesTheDatabaseLibraryUnchanged) {
    std::string rawKey;
    for (unsigned b = 0x80; b <= 0xFF; ++b) rawKey += static_cast<char>(b);
    const std::string sample = SampleDatabaseText();
    const ProductDatabase database = FromStandinJson(sample);
    standin->SetJournal(true);
    ExpectTheModelsRecords(sample, database, {}, rawKey);

    // Asked once in each product's domain, none of which has such a key.
    std::size_t asked = 0;
    for (const std::string& line : standin->Journal()) {
        if (line.rfind("qrbGetDomainData(", 0) == 0 && line.find(", \"" + rawKey + "\") = 8") != std::string::npos)
            ++asked;
    }
    const std::vector<std::string>& listed = *database.master.subdomains;
    EXPECT_EQ(asked, std::set<std::string>(listed.begin(), listed.end()).size());
}

}  // namespace
}  // namespace hollin::reliability
