/* Wine's crash at the exit of a process whose thread is still starting, with none of the project's code: a
   thread is started and main returns at once. Under 32-bit Wine 8.0, 17 of 3000 runs (8 at a time) died of
   SIGSEGV (exit status 139) inside Wine; with WAIT_FIRST defined (the thread has 50 ms to get going), none
   of 3000. The 64-bit build: none of 600.
   tests/support/ThreadLocalWatcherAtStart.cpp says how the test programs keep clear of it. */
#include <windows.h>

static DWORD WINAPI Wait(void *unused) {
    (void)unused;
    Sleep(INFINITE);
    return 0;
}

int main(void) {
    HANDLE thread = CreateThread(NULL, 0, Wait, NULL, 0, NULL);
#ifdef WAIT_FIRST
    Sleep(50);
#endif
    return thread != NULL ? 0 : 1;
}
