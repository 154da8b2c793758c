// Stand-ins for the Windows kernel calls the system uses, for non-Windows builds. Only the calls, types and
// constants that the system needs are here, each with the contract that its Windows original has for us.
#pragma once

#include <pthread.h>

#include <cstdint>

#define WINAPI

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WCHAR = char16_t;  // UTF-16 code units, as on Windows
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPCVOID = const void*;
using HLOCAL = void*;
struct LoadedModule;
using HMODULE = LoadedModule*;
using FARPROC = std::intptr_t (*)();

constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// The module of that name or path already in the process, or null; takes no reference.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// With flags 0 (the only ones here): the module of that name or path already in the process, with one more reference.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// Maps the library and takes one reference; null on failure, with the reason in the last-error value.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Drops one reference.
BOOL FreeLibrary(HMODULE module);
// The export of that name, or null with the reason in the last-error value.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

DWORD GetLastError();
void SetLastError(DWORD errorCode);

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an LPWSTR* that receives a block to LocalFree.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);
HLOCAL LocalFree(HLOCAL memory);

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide, int wideLength);

DWORD GetCurrentProcessId();

// A slim reader/writer lock, here only ever taken exclusively. Initialised statically with SRWLOCK_INIT, it
// needs no set-up and no tear-down, and acquiring it never fails; it is not recursive.
struct SRWLOCK {
    pthread_mutex_t mutex;
};
#define SRWLOCK_INIT \
    { PTHREAD_MUTEX_INITIALIZER }
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);

// Offers the rest of the thread's time slice to another thread that is ready to run. Nonzero: the stand-in
// cannot tell whether another thread ran, and nothing here relies on the answer.
BOOL SwitchToThread();
// Suspends the thread for at least that many milliseconds (0: gives up the time slice only).
void Sleep(DWORD milliseconds);

// A hint to the processor that the thread is spinning on a value that another thread changes; on Windows a
// macro of the system's headers, not a call.
inline void YieldProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
