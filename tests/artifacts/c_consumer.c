/* Uses the library from plain C, through its header and its import library, as an updater would. */
#include <stdio.h>

#include "tarsel_hollin.h"

static int failures = 0;

static void check(int condition, const char *what) {
    if (!condition) {
        printf("c consumer: FAILED %s\n", what);
        ++failures;
    }
}

int main(void) {
    UpdateRecord record = {"id", "name", "folder", NULL};
    check(hollin_CloseSession() == 1, "close without a session returns 1");
    check(hollin_GetNext(&record) == 0, "next without a session returns 0");
    check(record.updateId[0] == 'i' && record.updaterVersion == NULL, "the record is untouched");
    /* No database library beside this program: the session opens with no products. */
    check(hollin_OpenSession(NULL, NULL) == 1, "open returns 1");
    check(hollin_GetNext(&record) == 0, "an empty enumeration ends at once");
    check(hollin_CloseSession() == 1, "close returns 1");
    if (failures == 0) printf("c consumer: ok\n");
    return failures == 0 ? 0 : 1;
}
