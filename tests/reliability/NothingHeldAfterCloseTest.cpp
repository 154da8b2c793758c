// A closed session holds nothing: after a handful of sessions, each enumerating the sample database, the bytes
// of the heap in use (counted exactly) and the modules in the process are what they were, every load of the
// database library has been matched by an unload, and every session the database library opened has been
// closed. The counts are exact, so a few sessions show what many would; a soak (tests/reliability/wine-loop.sh)
// makes as many as it asks for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kiln_standin/KilnStandinControl.h"
#include "platform/Module.h"
#include "support/AllocationControl.h"
#include "support/SampleSession.h"
#include "support/Soak.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/Journal.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using testkit::ArmedAllocations;
using testkit::CallName;
using testkit::EnumerateAll;
using testkit::FromStandinJson;
using testkit::KilnStandin;
using testkit::QualifyingRecords;
using testkit::Record;
using testkit::SampleDatabasePath;
using testkit::SampleDatabaseText;

const int kSessions = testkit::Cycles(20);

class NothingHeldAfterClose : public ::testing::Test {
protected:
    void TearDown() override {
        testkit::ResetSessionState();
        KilnStandin::SetDataFileVariable("");
    }

    // One session from open to close; false after a failure, which the test has reported.
    static bool WholeSession(const char* directory, const std::vector<Record>& expected) {
        EXPECT_EQ(hollin_OpenSession(directory, nullptr), 1);
        EXPECT_EQ(EnumerateAll(), expected);
        EXPECT_EQ(hollin_CloseSession(), 1);
        return !::testing::Test::HasFailure();
    }
};

// The library loads the database library from the caller's directory and unloads it at each close.
TEST_F(NothingHeldAfterClose, SessionsThatLoadTheDatabaseLibrary) {
    ASSERT_FALSE(KilnStandin::IsInProcess());
    KilnStandin::SetDataFileVariable(SampleDatabasePath());
    const std::vector<Record> expected = testkit::SampleRecords();
    const std::string directory = testkit::KilnStandinDirectory();

    {
        SCOPED_TRACE("the first session");  // first-use work of the process, a trace's included
        ASSERT_TRUE(WholeSession(directory.c_str(), expected));
    }
    const long long bytes = ArmedAllocations::BytesInUse();
    const std::size_t modules = platform::LoadedModuleCount();
    const long loads = KilnStandin::Loads();
    const long unloads = KilnStandin::Unloads();
    for (int session = 1; session <= kSessions; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        ASSERT_TRUE(WholeSession(directory.c_str(), expected));
        ASSERT_FALSE(KilnStandin::IsInProcess());
    }
    EXPECT_EQ(ArmedAllocations::BytesInUse(), bytes);
    EXPECT_EQ(platform::LoadedModuleCount(), modules);
    EXPECT_EQ(KilnStandin::Loads(), loads + kSessions);
    EXPECT_EQ(KilnStandin::Unloads(), unloads + kSessions);
}

// With the database library held by the test, its journal outlives the sessions: each session's opens
// are matched by successful closes of the same handles.
TEST_F(NothingHeldAfterClose, EverySessionTheDatabaseLibraryOpenedIsClosed) {
    KilnStandin standin = KilnStandin::Load();
    standin.Reset();
    const std::string sample = SampleDatabaseText();
    ASSERT_EQ(standin.LoadData(sample), 0) << standin.LastError();
    const std::vector<Record> expected = QualifyingRecords(FromStandinJson(sample), {});

    {
        SCOPED_TRACE("the first session");
        ASSERT_TRUE(WholeSession(nullptr, expected));
    }
    standin.ClearJournal();  // the stand-in's journal is on this executable's heap too
    const long long bytes = ArmedAllocations::BytesInUse();
    const std::size_t modules = platform::LoadedModuleCount();
    for (int session = 1; session <= kSessions; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        standin.ClearJournal();
        ASSERT_TRUE(WholeSession(nullptr, expected));
        std::map<std::string, int> held;  // handle -> opens less closes
        std::size_t opens = 0;
        for (const std::string& line : standin.Journal()) {
            const std::string call = CallName(line);
            if (call == kiln::kilnOpenSession::kName || call == kiln::qrbOpenSessionNoCreate::kName ||
                call == kiln::qrbOpenCacheSession::kName) {
                const std::size_t arrow = line.find(") = 0 -> ");
                ASSERT_NE(arrow, std::string::npos) << line;
                ++held[line.substr(arrow + 9)];
                ++opens;
            } else if (call == "kilnCloseSession" || call == "qrbCloseSession") {
                const std::size_t end = line.find(") = ");
                EXPECT_EQ(line.substr(end), ") = 0") << line;
                --held[line.substr(call.size() + 1, end - call.size() - 1)];
            }
        }
        EXPECT_EQ(opens, 3u);  // KILN, Master, Cache, once each
        for (const auto& [handle, balance] : held) EXPECT_EQ(balance, 0) << "handle " << handle;
        for (const std::int32_t kind : KilnStandin::kSessionKinds) {
            EXPECT_EQ(standin.OpenSessions(kind), 0) << "kind " << kind;
        }
        if (HasFailure()) break;
    }
    standin.ClearJournal();
    EXPECT_EQ(ArmedAllocations::BytesInUse(), bytes);
    EXPECT_EQ(platform::LoadedModuleCount(), modules);
}

}  // namespace
}  // namespace hollin::reliability
