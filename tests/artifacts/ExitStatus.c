/* Runs a command line and prints the exit status Windows gives its process, in full: seen from Linux through
 * Wine the status is cut to its low byte (0xC0000409 shows as 9).
 *   exit-status "PROGRAM ARG..."   prints "exit status 0x%08lx" and exits 0, or exits 1 if it cannot run it */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: exit-status \"PROGRAM ARG...\"\n");
        return 1;
    }
    char commandLine[1024];
    if (strlen(argv[1]) >= sizeof commandLine) return 1;
    strcpy(commandLine, argv[1]);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "exit-status: cannot run %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    DWORD status = 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    const BOOL read = GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!read) return 1;
    printf("exit status 0x%08lx\n", (unsigned long)status);
    fflush(stdout);
    return 0;
}
