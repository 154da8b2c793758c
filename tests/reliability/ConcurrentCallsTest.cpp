// A host that breaks the one-call-at-a-time contract: two threads open, enumerate and close sessions at the
// same time. The calls are served one after the other, so none may crash, return a half-filled record, or
// leave the library in the failed state; afterwards a session works as if nothing had happened, and nothing
// is left open in the database library. Under ThreadSanitizer (the native-tsan preset) any unguarded access
// of the session state is a report, and so a failure.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/ServiceLoader.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using testing::EnumerateAll;
using testing::FromStandinJson;
using testing::KilnStandin;
using testing::QualifyingRecords;
using testing::Record;
using testing::SampleDatabaseText;

constexpr int kRoundsPerThread = 200;

// What one thread saw that the contract forbids, counted to be reported once both have ended.
struct Misbehaviour {
    std::atomic<int> failedOpens{0};
    std::atomic<int> failedCloses{0};
    std::atomic<int> incompleteRecords{0};     // 1 returned with a null text among the first three
    std::atomic<int> recordsWithoutRecord{0};  // 1 returned for a null record
};

// The texts themselves are not read: the other thread's next call may release them at any moment.
bool Incomplete(const UpdateRecord& record) {
    return record.updateId == nullptr || record.displayName == nullptr || record.productFolder == nullptr;
}

// Rounds of open, hollin_GetNext to the end (or a few calls, in every other round), close.
void Hammer(Misbehaviour& seen, std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kRoundsPerThread; ++round) {
        if (hollin_OpenSession(nullptr, nullptr) != 1) ++seen.failedOpens;
        const int calls = round % 2 == 0 ? 1000 : 3;
        for (int i = 0; i < calls; ++i) {
            UpdateRecord record{};
            if (hollin_GetNext(&record) != 1) break;
            if (Incomplete(record)) ++seen.incompleteRecords;
        }
        if (hollin_GetNext(nullptr) != 0) ++seen.recordsWithoutRecord;
        if (hollin_CloseSession() != 1) ++seen.failedCloses;
    }
}

TEST(ConcurrentCalls, TwoThreadsOpeningEnumeratingAndClosingCorruptNothing) {
    const KilnStandin standin = KilnStandin::Load();
    standin.Reset();
    standin.SetJournal(false);
    ASSERT_EQ(standin.LoadData(SampleDatabaseText()), 0) << standin.LastError();
    const std::vector<Record> expected = QualifyingRecords(FromStandinJson(SampleDatabaseText()), {});
    ASSERT_FALSE(expected.empty());

    Misbehaviour seen;
    std::atomic<bool> go{false};
    std::thread first(Hammer, std::ref(seen), std::ref(go));
    std::thread second(Hammer, std::ref(seen), std::ref(go));
    go = true;
    first.join();
    second.join();

    EXPECT_EQ(seen.failedOpens.load(), 0);
    EXPECT_EQ(seen.failedCloses.load(), 0);
    EXPECT_EQ(seen.incompleteRecords.load(), 0);
    EXPECT_EQ(seen.recordsWithoutRecord.load(), 0);
    EXPECT_EQ(TheSession().sessionFailed, 0) << "the library ended in the failed state";
    EXPECT_EQ(TheSession().sessionOpen, 0);
    EXPECT_EQ(ServiceLoader::Current(), nullptr) << "a loader outlived the last close";
    for (const std::int32_t kind : KilnStandin::kSessionKinds) {
        EXPECT_EQ(standin.OpenSessions(kind), 0) << "sessions of kind " << kind << " left open";
    }

    // And the library goes on as before.
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);  // the stand-in held here is found in the process
    EXPECT_EQ(EnumerateAll(), expected);
    EXPECT_EQ(hollin_CloseSession(), 1);
    testing::ResetSessionState();
}

}  // namespace
}  // namespace hollin::reliability
