/* Lists the installed products that take updates, as an updater does: open a session, take records until
 * hollin_GetNext returns 0, close the session.
 *   hollin_consumer [SEARCH-DIRECTORY [CODE-KEY]]
 * SEARCH-DIRECTORY is where tarsel_kiln.dll is looked for when Windows does not find it by name. */
#include <stdio.h>

#include <tarsel_hollin.h>

int main(int argc, char **argv) {
    const char *searchDirectory = argc > 1 ? argv[1] : NULL;
    const char *codeKey = argc > 2 ? argv[2] : NULL;
    if (!hollin_OpenSession(searchDirectory, codeKey)) {
        fprintf(stderr, "hollin_OpenSession failed\n");
        return 1;
    }
    unsigned long count = 0;
    UpdateRecord record;
    while (hollin_GetNext(&record)) {
        /* The texts live only until the next call: print (or copy) them now. */
        printf("%s\t%s\t%s\t%s\n", record.updateId, record.displayName, record.productFolder,
               record.updaterVersion != NULL ? record.updaterVersion : "-");
        ++count;
    }
    printf("%lu products\n", count);
    if (!hollin_CloseSession()) {
        fprintf(stderr, "hollin_CloseSession failed\n");
        return 1;
    }
    return 0;
}
