#include "session/CallLock.h"

namespace hollin {

namespace {

// Most calls take well under a microsecond, so a waiter first spins; an open takes milliseconds to seconds,
// so after about a millisecond of yielding it sleeps, and a long call costs a waiter almost nothing.
constexpr unsigned kSpinRounds = 64;
constexpr unsigned kYieldRounds = kSpinRounds + 512;

void WaitAMoment(unsigned round) noexcept {
    if (round < kSpinRounds) {
        YieldProcessor();
    } else if (round < kYieldRounds) {
        SwitchToThread();
    } else {
        Sleep(1);
    }
}

}  // namespace

void CallLock::TakeBehindOthers() noexcept {
    AcquireSRWLockExclusive(&queue);
    for (unsigned round = 0;; round += round < kYieldRounds ? 1 : 0) {
        // Read before the exchange, so that a waiter does not write the flag's cache line away from the other threads
        // each round.
        if (!held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) break;
        headWaiting.store(true, std::memory_order_relaxed);
        WaitAMoment(round);
    }
    headWaiting.store(false, std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&queue);
}

}  // namespace hollin
