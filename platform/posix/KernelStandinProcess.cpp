// The process: its id and the one lock the system takes.
#include <unistd.h>

#include "platform/kernel.h"

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// A default mutex, statically initialised, fails neither to lock nor to unlock when used as a lock is meant
// to be (unlocked by the thread that holds it).
void AcquireSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_lock(&lock->mutex); }
void ReleaseSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_unlock(&lock->mutex); }
