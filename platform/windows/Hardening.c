/* What the compiler's stack protection and the system's loader need from every Windows binary of the project
 * (linked into each DLL and program by cmake/Hardening.cmake), written here because the MinGW-w64 runtime we
 * link has none of it:
 *  - __stack_chk_guard, the canary that -fstack-protector-strong code compares, and __stack_chk_fail, where a
 *    smashed canary goes. The compiler's own library for these (libssp) would add an import (ADVAPI32, for its
 *    random value) and end an overrun in an illegal instruction. Here the guard starts at the value Windows
 *    calls the default cookie, which the loader replaces with a random one before any entry point runs, since
 *    the load config names it; an overrun ends the process at once with STATUS_STACK_BUFFER_OVERRUN
 *    (0xC0000409), no handler and no code of the damaged frame running.
 *  - _load_config_used, the load-config directory: the linker points the image's header at it, the loader
 *    reads the cookie's place from it, and scanners take its presence and size as the sign of a hardened
 *    image. Its layout is the system's whole current one, so that no field a scanner reads lies beyond it.
 *    The control-flow-guard fields name the tables the linker makes (empty without HOLLIN_GUARD_CF).
 * Written in C: the directory must be constant data the linker fills in, never something a constructor
 * writes at run time. */
#include <stddef.h>
#include <stdint.h>

#if UINTPTR_MAX == UINT64_MAX
/* Windows' default cookie on 64-bit Windows, the value its loader replaces. */
uintptr_t __stack_chk_guard = 0x00002B992DDFA232ULL;
#else
uintptr_t __stack_chk_guard = 0xBB40E64EUL;
#endif

/* FAST_FAIL_STACK_COOKIE_CHECK_FAILURE (2) through the system's fast-fail interrupt. */
_Noreturn void __stack_chk_fail(void);
_Noreturn void __stack_chk_fail(void) {
    __asm__ volatile("int $0x29" : : "c"(2U) : "memory");
    __builtin_unreachable();
}

/* Symbols the linker defines: their addresses are the tables' addresses and counts (zero without the guard). */
extern const char __guard_fids_table[];
extern const char __guard_fids_count[];
extern const char __guard_iat_table[];
extern const char __guard_iat_count[];
extern const char __guard_longjmp_table[];
extern const char __guard_longjmp_count[];

#ifdef HOLLIN_GUARD_CF
/* The guard's check and dispatch: pass-through until the loader, on a Windows that enforces the guard, points
 * them at its own. They sit in .00cfg, which the loader may write before any code runs. */
void hollin_guard_check_icall(void);
#if UINTPTR_MAX == UINT64_MAX
void hollin_guard_dispatch_icall(void);
__asm__(
    ".text\n.globl hollin_guard_check_icall\nhollin_guard_check_icall:\n  ret\n"
    ".globl hollin_guard_dispatch_icall\nhollin_guard_dispatch_icall:\n  jmp *%rax\n");
__attribute__((section(".00cfg"))) void (*const __guard_dispatch_icall_fptr)(void) = hollin_guard_dispatch_icall;
#define HOLLIN_GUARD_DISPATCH ((uintptr_t)&__guard_dispatch_icall_fptr)
#else
__asm__(".text\n.globl _hollin_guard_check_icall\n_hollin_guard_check_icall:\n  ret\n");
#define HOLLIN_GUARD_DISPATCH 0
#endif
__attribute__((section(".00cfg"))) void (*const __guard_check_icall_fptr)(void) = hollin_guard_check_icall;
#define HOLLIN_GUARD_CHECK ((uintptr_t)&__guard_check_icall_fptr)
/* What lld gives __guard_flags with -guard:cf (instrumented, function table, long-jump table), written out: a
 * 32-bit field cannot take a 64-bit address. */
#define HOLLIN_GUARD_FLAGS 0x10500U
#else
#define HOLLIN_GUARD_CHECK 0
#define HOLLIN_GUARD_DISPATCH 0
#define HOLLIN_GUARD_FLAGS 0U
#endif

/* The directory's layout, field for field, as the system defines it (size 0x140 on 64-bit, 0xC0 on 32-bit):
 * pointer-sized fields are addresses or sizes in the image, the others fixed-size. */
typedef struct LoadConfigDirectory {
    uint32_t size;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t globalFlagsClear;
    uint32_t globalFlagsSet;
    uint32_t criticalSectionDefaultTimeout;
    uintptr_t deCommitFreeBlockThreshold;
    uintptr_t deCommitTotalFreeThreshold;
    uintptr_t lockPrefixTable;
    uintptr_t maximumAllocationSize;
    uintptr_t virtualMemoryThreshold;
#if UINTPTR_MAX == UINT64_MAX
    uintptr_t processAffinityMask;
    uint32_t processHeapFlags;
#else
    uint32_t processHeapFlags;
    uintptr_t processAffinityMask;
#endif
    uint16_t csdVersion;
    uint16_t dependentLoadFlags;
    uintptr_t editList;
    uintptr_t securityCookie;
    uintptr_t seHandlerTable;
    uintptr_t seHandlerCount;
    uintptr_t guardCFCheckFunctionPointer;
    uintptr_t guardCFDispatchFunctionPointer;
    uintptr_t guardCFFunctionTable;
    uintptr_t guardCFFunctionCount;
    uint32_t guardFlags;
    uint16_t codeIntegrityFlags;
    uint16_t codeIntegrityCatalog;
    uint32_t codeIntegrityCatalogOffset;
    uint32_t codeIntegrityReserved;
    uintptr_t guardAddressTakenIatEntryTable;
    uintptr_t guardAddressTakenIatEntryCount;
    uintptr_t guardLongJumpTargetTable;
    uintptr_t guardLongJumpTargetCount;
    uintptr_t dynamicValueRelocTable;
    uintptr_t chpeMetadataPointer;
    uintptr_t guardRFFailureRoutine;
    uintptr_t guardRFFailureRoutineFunctionPointer;
    uint32_t dynamicValueRelocTableOffset;
    uint16_t dynamicValueRelocTableSection;
    uint16_t reserved2;
    uintptr_t guardRFVerifyStackPointerFunctionPointer;
    uint32_t hotPatchTableOffset;
    uint32_t reserved3;
    uintptr_t enclaveConfigurationPointer;
    uintptr_t volatileMetadataPointer;
    uintptr_t guardEHContinuationTable;
    uintptr_t guardEHContinuationCount;
    uintptr_t guardXFGCheckFunctionPointer;
    uintptr_t guardXFGDispatchFunctionPointer;
    uintptr_t guardXFGTableDispatchFunctionPointer;
    uintptr_t castGuardOsDeterminedFailureMode;
    uintptr_t guardMemcpyFunctionPointer;
} LoadConfigDirectory;
_Static_assert(sizeof(LoadConfigDirectory) == (sizeof(void *) == 8 ? 0x140 : 0xC0), "the system's layout");
_Static_assert(offsetof(LoadConfigDirectory, securityCookie) == (sizeof(void *) == 8 ? 0x58 : 0x3C),
               "the system's layout");
_Static_assert(offsetof(LoadConfigDirectory, guardFlags) == (sizeof(void *) == 8 ? 0x90 : 0x58), "the system's layout");

/* No SafeSEH table: the 32-bit binaries say NO_SEH instead (cmake/Hardening.cmake). */
extern const LoadConfigDirectory _load_config_used;
const LoadConfigDirectory _load_config_used = {
    .size = sizeof(LoadConfigDirectory),
    .securityCookie = (uintptr_t)&__stack_chk_guard,
    .guardCFCheckFunctionPointer = HOLLIN_GUARD_CHECK,
    .guardCFDispatchFunctionPointer = HOLLIN_GUARD_DISPATCH,
    .guardCFFunctionTable = (uintptr_t)__guard_fids_table,
    .guardCFFunctionCount = (uintptr_t)__guard_fids_count,
    .guardFlags = HOLLIN_GUARD_FLAGS,
    .guardAddressTakenIatEntryTable = (uintptr_t)__guard_iat_table,
    .guardAddressTakenIatEntryCount = (uintptr_t)__guard_iat_count,
    .guardLongJumpTargetTable = (uintptr_t)__guard_longjmp_table,
    .guardLongJumpTargetCount = (uintptr_t)__guard_longjmp_count,
};
