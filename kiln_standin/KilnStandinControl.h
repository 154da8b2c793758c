/* The control interface of the stand-in tarsel_kiln.dll: extra exports beside the database library's own
 * sixteen entry points, for tests and tools. Plain C, so that a test finds each one with GetProcAddress or
 * dlsym by the name below; the KilnStandin...Fn types are the matching function pointer types.
 *
 * The stand-in serves one caller at a time, as the system calls it; none of this is guarded by a lock. */
#ifndef TARSEL_KILN_STANDIN_CONTROL_H
#define TARSEL_KILN_STANDIN_CONTROL_H

#include <stdint.h>

/* Where the data is read from when no data has been given through kilnStandinLoadData: the file this
 * variable names, else "tarsel_kiln.json" beside the stand-in library itself. Read at the first open of a
 * session (or at kilnStandinLoadDataFile(NULL)), never written. */
#define KILN_STANDIN_DATA_VARIABLE "TARSEL_KILN_STANDIN_DATA"
#define KILN_STANDIN_DATA_FILE_NAME "tarsel_kiln.json"

/* Process environment variables that count the loads and unloads of the stand-in (decimal, absent = 0).
 * They live in the process, not in the library, so they survive its unloading. */
#define KILN_STANDIN_LOADS_VARIABLE "TARSEL_KILN_STANDIN_LOADS"
#define KILN_STANDIN_UNLOADS_VARIABLE "TARSEL_KILN_STANDIN_UNLOADS"

/* Result codes of the stand-in beyond 0, 8 ("no such value or store") and 9 ("unknown, closed or
 * wrong kind of handle"). */
/* No usable data: every open gives this. */
#define KILN_STANDIN_DAMAGED 5
/* A null pointer, a flag other than 1, or an entry point that the system never calls. */
#define KILN_STANDIN_BAD_ARGUMENT 10

/* Kinds of session, for kilnStandinOpenSessions. A session is its kind and its handle: the same handle may be
 * open for several kinds at once (see kilnStandinSetNumbering), and each close ends the session of one kind. */
#define KILN_STANDIN_KILN 1
#define KILN_STANDIN_MASTER 2
#define KILN_STANDIN_CACHE 3

/* How the opens number their handles (kilnStandinSetNumbering). Handle 0 is never handed out, and from one
 * switch of numbering to the next no handle is handed out twice for the same kind.
 * DISTINCT, the default: handles of different kinds always differ; the first of each kind after a load, a
 *   kilnStandinReset out of another numbering or a kilnStandinSetNumbering are 1001 (KILN), 2001 (Master)
 *   and 3001 (Cache), then 1002, 2002, 3002, ... (after 999 of a kind, handles go on from 10000 up).
 * PER_KIND: each kind counts 1, 2, 3, ... on its own, so that the first KILN, Master and Cache sessions
 *   are all 1.
 * SHARED_STORES: KILN counts 1, 2, ... on its own; Master and Cache share one counter from 1. Opening
 *   KILN, Master, Cache gives 1, 1, 2: store handles differ from each other, KILN handles collide with them.
 * Where one handle is open for both Master and Cache (PER_KIND), qrbGetDomainData and
 * qrbGetDomainDataSubdomains read the Master session's store, and qrbCloseSession closes the one of the two
 * that was opened later (sessions opened Master then Cache and closed Cache then Master are each closed by
 * their own close). The kiln
 * entry points take only KILN sessions and the qrb ones only Master and Cache sessions; any other handle
 * gives 9. */
#define KILN_STANDIN_NUMBER_DISTINCT 0
#define KILN_STANDIN_NUMBER_PER_KIND 1
#define KILN_STANDIN_NUMBER_SHARED_STORES 2

/* Arrays and objects nested deeper than this in a data file are refused, before the data is built up. */
#define KILN_STANDIN_MAX_NESTING 256

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the data with the JSON text given (the format is in kiln_standin/README.md). 0 on success;
 * 5 when the text cannot be used, after which every open gives 5 until good data is loaded. Texts and lists
 * already handed out stay valid until the stand-in is unloaded; open sessions read the new data. */
int32_t kilnStandinLoadData(const char* json);
/* The same from a file; NULL reads the default place (KILN_STANDIN_DATA_VARIABLE, else beside the library). */
int32_t kilnStandinLoadDataFile(const char* path);
/* Replaces the data with `count` generated products (0 or more), the same for a seed on every platform,
 * built straight into the stand-in's tables (a million products take a few seconds). Each product is
 * listed in the Master store under a GUID-like code, in the order generated; about four in five qualify
 * for the system's enumeration, and the rest have no update domain, another channel, "Updates" set to
 * "Suppress", or an empty "DisplayName"; one in twenty keeps its "NOXConfigPath" under selector 0 only.
 * Returns how many products qualify, or -1 for a negative count or when memory runs out (then every open
 * gives 5 until data is loaded). The journal is left as it was: switch it off for benchmarks. */
int32_t kilnStandinGenerate(int32_t count, uint32_t seed);
/* What went wrong in the last load, as written to stderr: "<source>: <error>", "" when it succeeded or none
 * was made. Valid until the next load. Every byte of it is printable ASCII: a backslash shows as two, and
 * any other byte outside 0x20..0x7e (control characters, ESC, bytes of UTF-8 sequences, stray bytes) as
 * \xHH, so that text from the data file can neither act on a terminal nor cut the message short. */
const char* kilnStandinLastError(void);
/* The path of the data file the current data was read from, as given (KILN_STANDIN_DATA_VARIABLE or the
 * default place, or kilnStandinLoadDataFile's argument); "" when the data came from a text, was generated,
 * or none has been loaded. Valid until the next load. */
const char* kilnStandinDataFile(void);

/* From the fromCall-th call of the entry point after this one (1 or less: the next call), the entry point
 * does nothing but return code; with nullOutput non-zero it also stores its null output (handle 0, null
 * text, null list). Applies to any of the sixteen entry points. 0, or 10 for an unknown name. */
int32_t kilnStandinForce(const char* entryPoint, int32_t code, int32_t nullOutput, int32_t fromCall);
void kilnStandinClearForcing(void);

/* The journal: one line per call of an entry point, in the format of kiln_standin/README.md, e.g.
 *   kilnOpenSession() = 0 -> 1001
 *   qrbGetDomainData(2001, 1, "{6F1C2A3B-...}", "TarselUpdaterCode") = 0 -> "TarselStudio"
 * On at load. Off, a call costs no allocation. Entries stay valid until the journal is cleared. */
void kilnStandinSetJournal(int32_t on);
void kilnStandinClearJournal(void);
int32_t kilnStandinJournalSize(void);
const char* kilnStandinJournalEntry(int32_t index); /* NULL outside 0 .. size-1 */

/* Sessions of the kind (KILN_STANDIN_KILN, _MASTER, _CACHE) opened and not yet closed; -1 for another kind. */
int32_t kilnStandinOpenSessions(int32_t kind);

/* Switches to a numbering (KILN_STANDIN_NUMBER_...): 0, and every handle counter starts anew, even when
 * the numbering stays the same; 10 for a mode not listed above, and while any session of any kind is open
 * (nothing changes then). */
int32_t kilnStandinSetNumbering(int32_t mode);

/* Back to the state of a fresh load, except for open sessions and the handle counters (handles are never
 * reused): no forcing, journal empty and on, no data (read again at the next open). Out of another
 * numbering it goes back to KILN_STANDIN_NUMBER_DISTINCT, open sessions or not, and the counters start anew
 * (a handle still open for its kind is passed over); in the default numbering the counters stay. */
void kilnStandinReset(void);

typedef int32_t (*KilnStandinLoadDataFn)(const char*);
typedef int32_t (*KilnStandinLoadDataFileFn)(const char*);
typedef int32_t (*KilnStandinGenerateFn)(int32_t, uint32_t);
typedef const char* (*KilnStandinLastErrorFn)(void);
typedef const char* (*KilnStandinDataFileFn)(void);
typedef int32_t (*KilnStandinForceFn)(const char*, int32_t, int32_t, int32_t);
typedef void (*KilnStandinClearForcingFn)(void);
typedef void (*KilnStandinSetJournalFn)(int32_t);
typedef void (*KilnStandinClearJournalFn)(void);
typedef int32_t (*KilnStandinJournalSizeFn)(void);
typedef const char* (*KilnStandinJournalEntryFn)(int32_t);
typedef int32_t (*KilnStandinOpenSessionsFn)(int32_t);
typedef int32_t (*KilnStandinSetNumberingFn)(int32_t);
typedef void (*KilnStandinResetFn)(void);

/* Every control with the type of its pointer, for code that goes through them all (the export list, the
 * type checks, the tests' holder): CONTROL(name, pointer type), a line each. A new control is declared
 * above, given its pointer type, and listed here. */
#define KILN_STANDIN_CONTROLS(CONTROL)                          \
    CONTROL(kilnStandinLoadData, KilnStandinLoadDataFn)         \
    CONTROL(kilnStandinLoadDataFile, KilnStandinLoadDataFileFn) \
    CONTROL(kilnStandinGenerate, KilnStandinGenerateFn)         \
    CONTROL(kilnStandinLastError, KilnStandinLastErrorFn)       \
    CONTROL(kilnStandinDataFile, KilnStandinDataFileFn)         \
    CONTROL(kilnStandinForce, KilnStandinForceFn)               \
    CONTROL(kilnStandinClearForcing, KilnStandinClearForcingFn) \
    CONTROL(kilnStandinSetJournal, KilnStandinSetJournalFn)     \
    CONTROL(kilnStandinClearJournal, KilnStandinClearJournalFn) \
    CONTROL(kilnStandinJournalSize, KilnStandinJournalSizeFn)   \
    CONTROL(kilnStandinJournalEntry, KilnStandinJournalEntryFn) \
    CONTROL(kilnStandinOpenSessions, KilnStandinOpenSessionsFn) \
    CONTROL(kilnStandinSetNumbering, KilnStandinSetNumberingFn) \
    CONTROL(kilnStandinReset, KilnStandinResetFn)

#ifdef __cplusplus
}
#endif

#endif
