// The exported functions' call lock on its own: one holder at a time, what one holder wrote seen by the next,
// waiters let in only once it is given back (after a long hold too, when they have gone to sleep), and every
// waiter served. Under ThreadSanitizer (the native-tsan preset) a take that does not acquire what the last
// give released is a report on the counter, and so a failure. A lock never given back hangs its waiters: the
// waits here are bounded, and a thread that has not ended in time ends the test program with a message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session/CallLock.h"
#include "support/ConcurrentSessions.h"

namespace hollin {
namespace {

using testkit::BoundedThreads;
using testkit::kHungAfter;

// Many short holds from several threads at once: each increment is a read and a write of a plain int, so two
// holders at once, or a holder that does not see the last one's write, lose increments.
TEST(CallLock, ServesContendingThreadsOneAtATime) {
    constexpr int kThreads = 4;
    constexpr int kHoldsPerThread = 20000;
    CallLock lock;
    int counter = 0;
    std::atomic<bool> go{false};
    BoundedThreads threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.Start([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kHoldsPerThread; ++i) {
                lock.Take();
                counter = counter + 1;
                lock.Give();
            }
        });
    }
    go = true;
    threads.JoinWithin(kHungAfter, "threads taking the lock in turn");
    lock.Take();  // the last increments are read as a caller of the lock would read them
    EXPECT_EQ(counter, kThreads * kHoldsPerThread);
    lock.Give();
}

// A hold long enough for the waiters to stop spinning and sleep, as behind an open over a large database:
// none of them gets in while it lasts, and all of them do once it ends.
TEST(CallLock, LetsWaitersInOnlyAfterALongHoldEnds) {
    constexpr int kWaiters = 3;
    CallLock lock;
    std::atomic<int> waiting{0};
    std::atomic<int> servedDuringHold{0};
    std::atomic<bool> holding{true};
    int served = 0;
    lock.Take();
    BoundedThreads threads;
    for (int t = 0; t < kWaiters; ++t) {
        threads.Start([&] {
            ++waiting;
            lock.Take();
            if (holding.load()) ++servedDuringHold;
            served = served + 1;
            lock.Give();
        });
    }
    while (waiting.load() < kWaiters) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holding = false;
    lock.Give();
    threads.JoinWithin(kHungAfter, "waiters behind a long hold");
    EXPECT_EQ(servedDuringHold.load(), 0);
    lock.Take();
    EXPECT_EQ(served, kWaiters);
    lock.Give();
}

}  // namespace
}  // namespace hollin
