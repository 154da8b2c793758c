// Under Wine 8.0 a 32-bit process that exits while one of its threads is still starting can die of SIGSEGV,
// after every test case has passed: in a core dump the starting thread has taken the signal that ends it, and
// Wine's handler faults looking up the thread's block (NtCurrentTeb); no code of ours is on that thread. A
// plain C program that starts a thread and returns from main died so in 17 of 3000 runs, one that waits 50 ms
// first in none (tests/reliability/wine-exit-race/). The thread in our test programs is GoogleTest's: on
// Windows it starts a watcher, which frees a thread's thread-local values when that thread ends, at the
// thread's first SCOPED_TRACE or failure report, which in a short test comes moments before the exit. Every
// Windows test program links this file, which starts that watcher when the program starts, so that it has the
// whole run to get going. The library starts no thread.
#include <gtest/gtest.h>

namespace {

const bool watcherStarted = [] {
    const ::testing::ScopedTrace trace(__FILE__, __LINE__, "GoogleTest's watcher of thread-local values, started");
    return true;
}();

}  // namespace
