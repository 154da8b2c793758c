// Generated data (kilnStandinGenerate), as the benchmarks use it: the same for a seed, as many products as
// asked for, and exactly the number it says qualify come back from the system's enumeration.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kiln_standin/KilnStandinControl.h"
#include "tarsel_hollin.h"
#include "testkit/KilnStandin.h"
#include "testkit/WholeSession.h"

namespace hollin {
namespace {

using testkit::KilnStandin;
using testkit::Record;

class GeneratedData : public ::testing::Test {
protected:
    void SetUp() override {
        standin.Reset();
        standin.SetJournal(false);
        generate = standin.Export<KilnStandinGenerateFn>("kilnStandinGenerate");
        ASSERT_NE(generate, nullptr);
    }
    void TearDown() override {
        testkit::ResetSessionState();
        standin.Reset();
    }

    // Every record of one session.
    static std::vector<Record> Records() {
        EXPECT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
        std::vector<Record> records = testkit::EnumerateAll();
        EXPECT_EQ(hollin_CloseSession(), 1);
        return records;
    }

    // The listing of the Master store.
    std::vector<std::string> Listed() const {
        const auto open = standin.Export<kiln::qrbOpenSessionNoCreate::Fn>("qrbOpenSessionNoCreate");
        const auto list = standin.Export<kiln::qrbGetDomainDataSubdomains::Fn>("qrbGetDomainDataSubdomains");
        const auto close = standin.Export<kiln::qrbCloseSession::Fn>("qrbCloseSession");
        SessionHandle master = 0;
        const char* const* names = nullptr;
        std::vector<std::string> listed;
        EXPECT_EQ(open(&master), kSuccess);
        EXPECT_EQ(list(master, kDomainDataFlag, &names), kSuccess);
        for (const char* const* name = names; name != nullptr && *name != nullptr; ++name) listed.emplace_back(*name);
        EXPECT_EQ(close(master), kSuccess);
        return listed;
    }

    KilnStandin standin = KilnStandin::Load();  // held, so that every session finds it and its data in the process
    KilnStandinGenerateFn generate = nullptr;
};

TEST_F(GeneratedData, HasTheProductsAskedForAndReturnsThoseItSaysQualify) {
    for (const std::int32_t count : {0, 1, 2000}) {
        SCOPED_TRACE(count);
        const std::int32_t qualifying = generate(count, 7);
        ASSERT_GE(qualifying, 0);
        const std::vector<std::string> listed = Listed();
        EXPECT_EQ(listed.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());  // distinct codes
        EXPECT_EQ(Records().size(), static_cast<std::size_t>(qualifying));
    }
    const std::int32_t qualifying = generate(2000, 7);
    EXPECT_GT(qualifying, 2000 * 3 / 4);  // about four in five
    EXPECT_LT(qualifying, 2000 * 17 / 20);
}

TEST_F(GeneratedData, IsTheSameForTheSameSeed) {
    const std::int32_t first = generate(300, 11);
    const std::vector<Record> records = Records();
    const std::vector<std::string> listed = Listed();
    EXPECT_EQ(generate(300, 11), first);
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(Listed(), listed);
    generate(300, 12);
    EXPECT_NE(Listed(), listed);
    EXPECT_EQ(generate(-1, 11), -1);
}

}  // namespace
}  // namespace hollin
