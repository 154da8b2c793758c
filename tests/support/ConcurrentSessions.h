// Hosts that break the one-call-at-a-time contract: threads that open, enumerate and close sessions at the
// same time, through the three functions of a library (the static core's or a loaded DLL's), and what they saw
// that the contract forbids even then.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ShippedLibrary.h"

namespace hollin::testkit {

// The three functions the threads call.
struct SessionFunctions {
    OpenSessionFn open = nullptr;
    GetNextFn next = nullptr;
    CloseSessionFn close = nullptr;
};

// What the threads saw that the contract forbids, counted to be reported once all have ended.
struct Misbehaviour {
    std::atomic<int> failedOpens{0};
    std::atomic<int> failedCloses{0};
    std::atomic<int> incompleteRecords{0};     // 1 returned with a null text among the first three
    std::atomic<int> recordsWithoutRecord{0};  // 1 returned for a null record
    std::atomic<int> records{0};               // records handed out, over all threads
};

// Once `go` is set: `rounds` rounds of open (with `directory`, null for none), hollin_GetNext to the end (or a
// few calls, in every other round), close. The texts of a record are not read: another thread's next call
// may release them at any moment.
void Hammer(const SessionFunctions& library, const char* directory, int rounds, Misbehaviour& seen,
            const std::atomic<bool>& go);

// A GoogleTest failure for each thing seen; and at least one record must have been handed out.
void ExpectNoMisbehaviour(const Misbehaviour& seen);

// How long threads that contend for the call lock may take before they count as hung: far beyond what the
// slowest leg needs, short of hanging the test run.
constexpr std::chrono::seconds kHungAfter{120};

// Ends the test program with a message naming `what`: threads that have not ended wait on a lock that was
// never given back (or on something else for ever), and the test must fail rather than hang.
[[noreturn]] void EndHungTest(const char* what);

// Threads whose end is awaited for a bounded time.
class BoundedThreads {
public:
    BoundedThreads() = default;
    BoundedThreads(const BoundedThreads&) = delete;
    BoundedThreads& operator=(const BoundedThreads&) = delete;
    ~BoundedThreads() { JoinWithin(kHungAfter, "threads of a test that ended early"); }

    void Start(std::function<void()> work);
    // Joins every thread started, or calls EndHungTest when they have not all ended within `limit`.
    void JoinWithin(std::chrono::seconds limit, const char* what);

private:
    std::vector<std::thread> threads;
    std::atomic<std::size_t> ended{0};
};

}  // namespace hollin::testkit
