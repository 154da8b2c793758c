/* A program as Visual C++ builds it (compiled for the MSVC targets, linked by lld-link against
 * tarsel_hollin.lib), with no C runtime at all: the loader's binding of its imports is all that stands between
 * it and the DLL. It declares nothing of the library itself, so that built with stdcall as the compiler's
 * default (/Gz, -mrtd: ConsumeWithStdcall.cmake) it links only if the header says how the functions are called.
 * It opens a session over the database library beside it, writes each record's update id on
 * a line of its own, closes the session and exits with
 *   0  the session opened and closed, with exactly HOLLIN_EXPECTED_RECORDS records
 *   1  another number of records
 *   2  the session did not open
 *   3  the session did not close */
#include "tarsel_hollin.h"

/* The few KERNEL32 functions the program calls, declared here rather than taken from a system header (stdcall,
 * whatever the default). */
typedef void *Handle;
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int exitCode);
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *data, unsigned long size, unsigned long *written,
                                              void *overlapped);

enum { kStandardOutput = -11 };

static void WriteLine(Handle out, const char *text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(out, text, length, &written, 0);
    WriteFile(out, "\n", 1, &written, 0);
}

/* The entry point (lld-link /entry:Start; _Start to GNU-style links): no C runtime to call main. cdecl, whatever
 * the default. */
void __cdecl Start(void) {
    const Handle out = GetStdHandle((unsigned long)kStandardOutput);
    UpdateRecord record;
    unsigned int records = 0;
    if (!hollin_OpenSession(0, 0)) ExitProcess(2);
    while (hollin_GetNext(&record)) {
        WriteLine(out, record.updateId);
        ++records;
    }
    if (!hollin_CloseSession()) ExitProcess(3);
    ExitProcess(records == HOLLIN_EXPECTED_RECORDS ? 0 : 1);
}
