/* Wine's crash at the exit of a process whose thread is still starting, with none of the project's code: a
   thread is started and main returns at once. Under 32-bit Wine 8.0, 8 runs at a time: 17 of 3000 died of
   SIGSEGV (exit status 139) inside Wine on one day, none of 3000 on another; on two cores (taskset -c 0,1),
   42 of 7000. With WAIT_FIRST defined (the thread has 50 ms to get going): none of 3000, none of 7000 on two
   cores. With WAIT_FOR_ATTACH defined (main returns as soon as the system has told the program of the new
   thread, by its thread-attach callback, which runs on that thread), as the test programs do: none of 3000,
   none of 7000 on two cores. The 64-bit build: none of 600.
   tests/support/ThreadLocalWatcherAtStart.cpp says how the test programs keep clear of it. */
#include <windows.h>

static DWORD WINAPI Wait(void *unused) {
    (void)unused;
    Sleep(INFINITE);
    return 0;
}

#ifdef WAIT_FOR_ATTACH
static volatile LONG attached;

static void NTAPI OnThreadEvent(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason == DLL_THREAD_ATTACH) InterlockedExchange(&attached, 1);
}

__attribute__((section(".CRT$XLM"), used)) PIMAGE_TLS_CALLBACK onThreadEvent = OnThreadEvent;
#endif

int main(void) {
    HANDLE thread = CreateThread(NULL, 0, Wait, NULL, 0, NULL);
#ifdef WAIT_FIRST
    Sleep(50);
#endif
#ifdef WAIT_FOR_ATTACH
    while (thread != NULL && InterlockedCompareExchange(&attached, 0, 0) == 0) Sleep(0);
#endif
    return thread != NULL ? 0 : 1;
}
