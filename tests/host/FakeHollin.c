/* A stand-in for tarsel_hollin that hands out fixed records, for the host program's own tests. It behaves
 * as the real library promises and no better: the texts live in buffers that the next call overwrites and
 * that closing the session scribbles over, so a caller that keeps pointers instead of copies shows it.
 *
 * HOLLIN_FAKE_JOURNAL=1 writes what the caller did to stdout (the open's arguments, the close, the unloading),
 * so a test sees whether the host unloaded the library before printing. HOLLIN_FAKE_FAIL=open or =close
 * makes that function fail. Built with HOLLIN_FAKE_WITHOUT_GETNEXT it lacks hollin_GetNext. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarsel_hollin.h"

/* Only hollin_GetNext hands out records: without it the table would be an unused declaration. */
#ifndef HOLLIN_FAKE_WITHOUT_GETNEXT
static const char *const records[][4] = {
    {"KILN-DESK-7", "Kiln Desk", "C:\\Program Files\\Tarsel\\Kiln Desk", "2.4.1"},
    /* UTF-8, two bytes a character: the table counts characters. No updater version: null. */
    {"KILN-CAFE", "Caf\xC3\xA9 Str\xC3\xB6me", "D:\\Apps\\Caf\xC3\xA9", NULL},
    /* Quotes and backslashes for the JSON escaping; an updater version that exists and is empty. */
    {"QUOTE-1", "Say \"Hi\" \\ Co", "D:\\x", ""},
    /* Latin-1, not valid UTF-8: the table counts bytes, the JSON gets U+FFFD. */
    {"LATIN-1", "Caf\xE9", "E:\\Caf\xE9", "1.0"},
};
enum { kRecordCount = sizeof records / sizeof records[0] };
#endif

enum { kTextSize = 64 };

static int sessionOpen;
static int nextRecord;
static char texts[4][kTextSize];

static int Journal(void) {
    const char *value = getenv("HOLLIN_FAKE_JOURNAL");
    return value != NULL && strcmp(value, "1") == 0;
}

static int Fails(const char *function) {
    const char *value = getenv("HOLLIN_FAKE_FAIL");
    return value != NULL && strcmp(value, function) == 0;
}

static void Scribble(void) { memset(texts, 'X', sizeof texts - 1); }

unsigned char hollin_OpenSession(const char *searchDirectory, const char *codeKeyName) {
    if (Journal()) {
        printf("fake: open(search=%s, key=%s)\n", searchDirectory ? searchDirectory : "<null>",
               codeKeyName ? codeKeyName : "<null>");
    }
    if (Fails("open")) return 0;
    sessionOpen = 1;
    nextRecord = 0;
    return 1;
}

#ifndef HOLLIN_FAKE_WITHOUT_GETNEXT
unsigned char hollin_GetNext(UpdateRecord *record) {
    int field;
    if (!sessionOpen || nextRecord == kRecordCount) return 0;
    for (field = 0; field < 4; ++field) {
        const char *text = records[nextRecord][field];
        if (text != NULL) strcpy(texts[field], text);
    }
    record->updateId = texts[0];
    record->displayName = texts[1];
    record->productFolder = texts[2];
    record->updaterVersion = records[nextRecord][3] != NULL ? texts[3] : NULL;
    ++nextRecord;
    return 1;
}
#endif

unsigned char hollin_CloseSession(void) {
    if (Journal()) printf("fake: close\n");
    if (Fails("close")) return 0;
    sessionOpen = 0;
    Scribble();
    return 1;
}

__attribute__((destructor)) static void Unloaded(void) {
    if (Journal()) printf("fake: unloaded\n");
}
