// The lock that serves the exported functions one call at a time.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/kernel.h"

namespace hollin {

// Not a plain SRW lock: a host that keeps to the contract never contends, yet the two calls of an SRW lock,
// through the import table into the system, cost tens of nanoseconds on every hollin_GetNext, a few percent of
// a whole session. Here the uncontended path is one atomic exchange to take and one store to give, both inline.
// Only a thread that finds the lock taken reaches the system: it queues on an SRW lock, and the thread at the
// head of the queue waits for the flag, spinning briefly, then yielding, then sleeping a millisecond at a time,
// since a call may take seconds (an open over a million products). No one wakes it, since giving is a store
// only: there is no wake-up to lose, and a waiter comes in one sleep late at most (a millisecond, or a tick of
// the system's clock).
//
// Constant-initialised and trivially destroyed: nothing runs at load or unload. Taking it never fails,
// allocates or throws. It is not recursive: a thread that takes it twice waits for ever.
class CallLock {
public:
    constexpr CallLock() noexcept = default;
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    // Acquire on taking and release on giving: what one call wrote, the next call reads.
    void Take() noexcept {
        // While a thread waits at the head of the queue, a new call goes behind it: a host thread that calls in
        // a loop would otherwise take the flag again in the instant between two calls, every time.
        if (!headWaiting.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) return;
        TakeBehindOthers();
    }
    void Give() noexcept { held.store(false, std::memory_order_release); }

private:
    void TakeBehindOthers() noexcept;

    std::atomic<bool> held{false};
    std::atomic<bool> headWaiting{false};  // written by the thread at the head of the queue alone
    SRWLOCK queue = SRWLOCK_INIT;
};

static_assert(std::is_trivially_destructible_v<CallLock>, "unloading the library must destroy no lock");

}  // namespace hollin
