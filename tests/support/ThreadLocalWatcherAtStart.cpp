// Under Wine 8.0 a 32-bit process that exits while one of its threads is still starting can die of SIGSEGV:
// the starting thread takes the termination signal before its thread block is set, and Wine's own signal
// handler faults on it (inside Wine, after every test case has passed). A plain C program that starts a
// thread and returns from main does it about once in 300 runs; waiting 50 ms before returning, never. The
// thread in our test programs is GoogleTest's: on Windows it starts a watcher thread, which frees a thread's
// thread-local values when that thread ends, at the thread's first SCOPED_TRACE or failure report, which in a
// short test comes moments before the exit. Every Windows test program links this file, which starts that
// watcher when the program starts, so that it has the whole run to get going. The library starts no thread.
#include <gtest/gtest.h>

namespace {

const bool watcherStarted = [] {
    const ::testing::ScopedTrace trace(__FILE__, __LINE__, "GoogleTest's watcher of thread-local values, started");
    return true;
}();

}  // namespace
