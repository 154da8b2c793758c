// The process: its id, the one lock the system takes, and a thread's ways of waiting.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/kernel.h"

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// A default mutex, statically initialised, fails neither to lock nor to unlock when used as a lock is meant
// to be (unlocked by the thread that holds it).
void AcquireSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_lock(&lock->mutex); }
void ReleaseSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_unlock(&lock->mutex); }

BOOL SwitchToThread() {
    sched_yield();
    return 1;
}

// Sleeps on through signals: the time asked for is a least, as on Windows.
void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<std::time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
