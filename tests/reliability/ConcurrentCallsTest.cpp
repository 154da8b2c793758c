// A host that breaks the one-call-at-a-time contract: two threads open, enumerate and close sessions at the
// same time. The calls are served one after the other, so none may crash, return a half-filled record, or
// leave the library in the failed state; afterwards a session works as if nothing had happened, and nothing
// is left open in the database library. Under ThreadSanitizer (the native-tsan preset) any unguarded access
// of the session state is a report, and so a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "services/ServiceLoader.h"
#include "session/SessionState.h"
#include "support/ConcurrentSessions.h"
#include "support/SampleSession.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using testkit::BoundedThreads;
using testkit::EnumerateAll;
using testkit::ExpectNoMisbehaviour;
using testkit::Hammer;
using testkit::KilnStandin;
using testkit::Misbehaviour;
using testkit::Record;
using testkit::SessionFunctions;

constexpr int kRoundsPerThread = 200;

TEST(ConcurrentCalls, TwoThreadsOpeningEnumeratingAndClosingCorruptNothing) {
    const KilnStandin standin = testkit::StandinServingTheSample();
    const std::vector<Record> expected = testkit::SampleRecords();

    const SessionFunctions core{&hollin_OpenSession, &hollin_GetNext, &hollin_CloseSession};
    Misbehaviour seen;
    std::atomic<bool> go{false};
    BoundedThreads threads;
    for (int t = 0; t < 2; ++t) threads.Start([&] { Hammer(core, nullptr, kRoundsPerThread, seen, go); });
    go = true;
    threads.JoinWithin(testkit::kHungAfter, "two threads calling at once");

    ExpectNoMisbehaviour(seen);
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
    testkit::ResetSessionState();
}

}  // namespace
}  // namespace hollin::reliability
