/* tarsel_hollin: tells an updater which installed products it is to keep up to date.
 *
 * Open a session, call hollin_GetNext until it returns 0, close the session. Every function returns one
 * byte: 1 for success, 0 for failure or the end of the enumeration. None of them ever throws.
 *
 * The library keeps one session per process, shared by all threads, and expects one call at a time. Calls
 * made from several threads at once are served one after the other, so they cannot corrupt the session,
 * but they share its one enumeration, and the texts of a record stay valid only until the next call from
 * any thread.
 *
 * Close the session before unloading the library: unloading it with a session open leaves tarsel_kiln.dll
 * loaded, with its sessions open, for the rest of the process. After an internal failure (memory ran out)
 * every function returns 0 until the library is unloaded and loaded again, and what the failed session held
 * stays in the process the same way. */
#ifndef TARSEL_HOLLIN_H
#define TARSEL_HOLLIN_H

/* How the three functions are declared depends on who includes this header:
 *  - a program or library that calls tarsel_hollin.dll (Windows): nothing to define; they are imported from it;
 *  - the library's own sources (the DLL takes its exports from its .def file), or code that links the
 *    library's code into itself: define TARSEL_HOLLIN_STATIC;
 *  - a DLL of your own that defines these functions and exports them (a stand-in for tests): define
 *    TARSEL_HOLLIN_BUILD.
 * On Windows they are __cdecl whatever the compiler's default (/Gz or -mrtd make it stdcall): the 32-bit DLL
 * exports cdecl functions under their plain names. */
#if defined(_WIN32)
#define HOLLIN_CALL __cdecl
#if defined(TARSEL_HOLLIN_BUILD)
#define HOLLIN_API __declspec(dllexport)
#elif defined(TARSEL_HOLLIN_STATIC)
#define HOLLIN_API
#else
#define HOLLIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HOLLIN_CALL
#define HOLLIN_API __attribute__((visibility("default")))
#else
#define HOLLIN_CALL
#define HOLLIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One installed product that takes updates. The texts belong to the library and stay valid until the next
 * call of hollin_GetNext, hollin_CloseSession or hollin_OpenSession, from any thread; copy a text to keep it. The first
 * three are never null nor empty in a filled record; updaterVersion is null when the product has no updater version,
 * and empty when it has an empty one. */
typedef struct UpdateRecord {
    const char *updateId;
    const char *displayName;
    const char *productFolder;
    const char *updaterVersion;
} UpdateRecord;

/* Opens a session, closing an open one first. searchDirectory (may be null) is where tarsel_kiln.dll is
 * looked for when its bare name does not find it; codeKeyName (null for "TarselUpdaterCode") is the key that
 * names each product's update domain. Returns 1 when a session is open on return. A missing or unreadable
 * database still opens a session, with no products. */
HOLLIN_API unsigned char HOLLIN_CALL hollin_OpenSession(const char *searchDirectory, const char *codeKeyName);

/* Fills *record with the next product that qualifies and returns 1; returns 0, leaving *record untouched,
 * when no product is left, when no session is open, or after an internal failure. A null record gives 0
 * and changes nothing: no product is consumed, and the texts of the last record stay valid. */
HOLLIN_API unsigned char HOLLIN_CALL hollin_GetNext(UpdateRecord *record);

/* Closes the session and unloads the database library. Returns 1 when no session is open on return. */
HOLLIN_API unsigned char HOLLIN_CALL hollin_CloseSession(void);

#ifdef __cplusplus
}
#endif

#endif /* TARSEL_HOLLIN_H */
