/* Writes past the end of a stack buffer, as far as its first argument says, then returns through the damaged
 * frame: with the project's stack protection the canary check ends the process with 0xC0000409 before the
 * return. It prints "returned" only when the overrun went unnoticed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Not inlined, so that the buffer has a frame and a canary of its own. */
__attribute__((noinline)) static int Fill(char *source, size_t length) {
    char buffer[16];
    memcpy(buffer, source, length);
    return buffer[0] + buffer[length - 1];
}

int main(int argc, char **argv) {
    static char source[256];
    const size_t length = argc > 1 ? (size_t)strtoul(argv[1], NULL, 10) : 16;
    memset(source, 'x', sizeof source);
    if (length == 0 || length > sizeof source) return 2;
    const int sum = Fill(source, length);
    printf("returned %d\n", sum);
    return 0;
}
