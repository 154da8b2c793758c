// Under Wine 8.0 a 32-bit process that exits while one of its threads is still starting can die of SIGSEGV,
// after every test case has passed: in a core dump the starting thread has taken the signal that ends it, and
// Wine's handler faults looking up the thread's block (NtCurrentTeb); no code of ours is on that thread. A
// plain C program that starts a thread and returns from main died so in 42 of 7000 runs on two cores; one that
// first waits until the system has told it of the thread, in none (tests/reliability/wine-exit-race/). The
// thread in our test programs is GoogleTest's: on Windows it starts a watcher, which frees a thread's
// thread-local values when that thread ends, at the thread's first SCOPED_TRACE or failure report, which in a
// short test comes moments before the exit. Every Windows test program links this file, which starts that
// watcher when the program starts and waits until it has started: until the system has told the program of
// the new thread (a thread-attach callback, which runs on that thread once its block is set up). Starting it
// early is not enough by itself: a program that only lists its tests (CTest's discovery) exits moments after
// it starts, and one such listing died so on two loaded cores. The library starts no thread.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/windows/UniqueHandle.h"

namespace {

// The threads that the system has told this program of, as they started.
constexpr int kSeenSize = 64;
std::atomic<DWORD> seenThreads[kSeenSize];
std::atomic<int> seenCount{0};

void NTAPI OnThreadEvent(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
    if (reason != DLL_THREAD_ATTACH) return;
    const int at = seenCount.fetch_add(1);
    if (at < kSeenSize) seenThreads[at].store(GetCurrentThreadId());
}

bool Seen(DWORD thread) {
    const int count = std::min(seenCount.load(), kSeenSize);
    for (int k = 0; k < count; ++k) {
        if (seenThreads[k].load() == thread) return true;
    }
    return false;
}

[[noreturn]] void GiveUp(const char* why) {
    std::fprintf(stderr, "ThreadLocalWatcherAtStart: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

std::vector<DWORD> ThreadsOfThisProcess() {
    const HANDLE listing = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (listing == INVALID_HANDLE_VALUE) GiveUp("cannot list the program's threads");
    const hollin::platform::UniqueHandle snapshot(listing);
    std::vector<DWORD> threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more != FALSE;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.push_back(entry.th32ThreadID);
    }
    return threads;
}

bool HasEnded(DWORD thread) {
    const hollin::platform::UniqueHandle handle(OpenThread(SYNCHRONIZE, FALSE, thread));
    if (!handle) return true;
    return WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0;
}

// A thread's first trace makes GoogleTest watch that thread, with a thread of its own.
void StartGoogleTestsWatcher() {
    const ::testing::ScopedTrace trace(__FILE__, __LINE__, "GoogleTest's watcher of thread-local values, started");
}

const bool watcherStarted = [] {
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    StartGoogleTestsWatcher();
    std::vector<DWORD> started;
    for (const DWORD thread : ThreadsOfThisProcess()) {
        if (std::find(before.begin(), before.end(), thread) == before.end()) started.push_back(thread);
    }
    if (started.empty()) GiveUp("GoogleTest started no watcher thread; the exit race is no longer kept clear of");
    for (const DWORD thread : started) {
        // A minute: a loaded machine under Wine can be slow, and a thread that never starts is a finding.
        for (int waited = 0; !Seen(thread) && !HasEnded(thread); ++waited) {
            if (waited == 60000) GiveUp("the watcher thread did not start within a minute");
            Sleep(1);
        }
    }
    return true;
}();

}  // namespace

// The program's thread-attach callback, in the section the runtime's list of such callbacks is made of.
extern "C" __attribute__((section(".CRT$XLM"), used)) PIMAGE_TLS_CALLBACK hollinOnThreadEvent = OnThreadEvent;
