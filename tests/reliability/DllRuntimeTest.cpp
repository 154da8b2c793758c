// The shipped DLL itself, loaded by its path as a host loads it, under the failures it must survive (Windows
// only: the test takes over the DLL's import address table entries of the C runtime's allocator,
// tests/support/LibraryAllocator.h).
//
// A failed allocation makes the DLL throw std::bad_alloc and catch it in its exported frame: that runs
// libstdc++'s exception machinery and libgcc's emulated thread-local storage inside the DLL, over the thread
// primitives of platform/windows/DllRuntime.cpp, which take a fiber-local slot and heap blocks that the DLL
// must give back when it is unloaded.
//
// The allocation sweep: for k = 1, 2, ... the DLL's k-th call of malloc, calloc or realloc fails during one
// whole session over the sample database (open, hollin_GetNext to the end, close), until a session runs
// through. The call that meets the failure returns 0, and every call after it returns 0 at once, allocating
// nothing; no crash, no std::terminate, no hang (a hang ends in CTest's time-out). After each run the DLL is
// unloaded, holding no block it took from the system's heap (its runtime's mutexes and condition variables
// among them), and the process holds as many TLS and FLS indexes and modules as before the sweep; at the end
// as many handles (the slow count under Wine, made only then), its working set has not grown by more than the
// measure's tolerance, the session that ran through gave back every block it took, and a fresh load lists the
// sample database. The failed state keeps what it held (blocks of the C runtime's allocator included),
// the database library and its sessions included: the test holds the stand-in database library itself, so
// that the modules it counts do not depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "platform/ProcessResources.h"
#include "support/LibraryAllocator.h"
#include "support/SampleSession.h"
#include "support/ShippedLibrary.h"
#include "support/Soak.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using platform::MeasureProcessResources;
using platform::ProcessResource;
using testkit::EnumerateAll;
using testkit::KilnStandin;
using testkit::LibraryAllocator;
using testkit::Record;
using testkit::ShippedLibrary;

const UpdateRecord kUntouched{"untouched", "untouched", "untouched", "untouched"};

bool Untouched(const UpdateRecord& record) {
    return record.updateId == kUntouched.updateId && record.displayName == kUntouched.displayName &&
           record.productFolder == kUntouched.productFolder && record.updaterVersion == kUntouched.updaterVersion;
}

// The counts after each run, but the handles' (the slow one under Wine): handles and memory are compared once,
// over the whole sweep.
std::vector<ProcessResource> CountsButHandles() { return MeasureProcessResources(platform::Measures::quickCounts); }

// What one run of a whole session with the k-th allocation failing came to.
struct SweepRun {
    bool failed = false;             // the k-th allocation happened
    std::string failedIn;            // the call that met it
    std::size_t blocksHeld = 0;      // blocks the DLL got in the run and still held after its unload
    std::size_t heapBlocksHeld = 0;  // the same of the system's heap: none, whatever the run came to
};

// One whole session through `library` with the k-th allocation failing, then the library unloaded. Adds a
// failure for each thing the failed state forbids.
SweepRun SessionFailingAt(ShippedLibrary library, std::size_t k, const std::string& directory,
                          const std::vector<Record>& expected) {
    SweepRun run;
    std::vector<Record> records;
    std::optional<LibraryAllocator> allocator(std::in_place, library.module.get());
    allocator->FailAt(k);
    // The result of a call, which must be 0 when that call met the failure.
    auto met = [&](unsigned char result, const std::string& call) {
        if (run.failed || !allocator->FailureHappened()) return false;
        run.failed = true;
        run.failedIn = call;
        EXPECT_EQ(result, 0) << "k " << k << ": " << call << " met the failure and returned " << int{result};
        return true;
    };

    const unsigned char opened = library.open(directory.c_str(), nullptr);
    if (!met(opened, "hollin_OpenSession")) {
        EXPECT_EQ(opened, 1) << "k " << k;
        for (;;) {
            UpdateRecord record = kUntouched;
            const unsigned char got = library.next(&record);
            if (met(got, "hollin_GetNext " + std::to_string(records.size() + 1)) || got == 0) break;
            records.push_back(CopyRecord(record));
        }
        if (!run.failed) {
            const unsigned char closed = library.close();
            if (!met(closed, "hollin_CloseSession")) {
                EXPECT_EQ(closed, 1) << "k " << k;
            }
        }
    }

    if (run.failed) {
        // The failed state: every call returns 0 at once, allocating nothing and filling nothing.
        const std::size_t calls = allocator->Calls();
        UpdateRecord record = kUntouched;
        EXPECT_EQ(library.close(), 0) << "k " << k << ", failed in " << run.failedIn;
        EXPECT_EQ(library.open(directory.c_str(), nullptr), 0) << "k " << k << ", failed in " << run.failedIn;
        EXPECT_EQ(library.next(&record), 0) << "k " << k << ", failed in " << run.failedIn;
        EXPECT_TRUE(Untouched(record)) << "k " << k;
        EXPECT_EQ(library.close(), 0) << "k " << k;
        EXPECT_EQ(allocator->Calls(), calls) << "k " << k << ": the failed state allocated";
        // What was listed before the failure is the sample database's beginning.
        EXPECT_LE(records.size(), expected.size()) << "k " << k;
        EXPECT_TRUE(
            std::equal(records.begin(), records.end(), expected.begin(),
                       expected.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), expected.size()))))
            << "k " << k << ", failed in " << run.failedIn;
    } else {
        EXPECT_EQ(records, expected) << "k " << k;
    }
    library.module.reset();  // the frees of the unloading still go through the allocator
    run.blocksHeld = allocator->BlocksHeld();
    run.heapBlocksHeld = allocator->HeapBlocksHeld();
    EXPECT_EQ(run.heapBlocksHeld, 0u) << "k " << k << ": heap blocks of the DLL outlived its unload";
    allocator.reset();
    return run;
}

class ShippedDll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
        ASSERT_FALSE(KilnStandin::IsInProcess());
        expected = testkit::SampleRecords();
    }

    // A fresh load lists the sample database, whatever earlier loads went through.
    void ExpectAFreshLoadListsTheSampleDatabase() {
        const ShippedLibrary library = ShippedLibrary::Load(HOLLIN_LIBRARY_PATH);
        ASSERT_EQ(library.open(directory.c_str(), nullptr), 1);
        EXPECT_EQ(EnumerateAll(library.next), expected);
        EXPECT_EQ(library.close(), 1);
    }

    std::vector<Record> expected;
    const std::string directory = testkit::KilnStandinDirectory();
};

// The database library the sweep runs against: the whole stand-in, or a variant whose missing close entry
// point makes every close fetch the system's error text.
class ShippedDllSweep : public ShippedDll, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedDllSweep, EveryAllocationOfAWholeSessionEndsInTheFailedState) {
    const KilnStandin standin = testkit::StandinServingTheSample(GetParam());

    // The first load, a session and a failure in it do the process's own first-use work.
    const SweepRun first = SessionFailingAt(ShippedLibrary::Load(HOLLIN_LIBRARY_PATH), 1, directory, expected);
    ASSERT_TRUE(first.failed);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<ProcessResource> before = MeasureProcessResources();
    const std::vector<ProcessResource> counts = CountsButHandles();
    std::printf("before the sweep:%s\n", testkit::Shown(before).c_str());

    std::size_t k = 0;
    std::size_t failedOpens = 0;
    std::size_t failedNexts = 0;
    std::size_t failedCloses = 0;
    SweepRun run;
    do {
        ++k;
        run = SessionFailingAt(ShippedLibrary::Load(HOLLIN_LIBRARY_PATH), k, directory, expected);
        if (run.failedIn == "hollin_OpenSession") ++failedOpens;
        if (run.failedIn.rfind("hollin_GetNext", 0) == 0) ++failedNexts;
        if (run.failedIn == "hollin_CloseSession") ++failedCloses;
        ASSERT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH)) << "k " << k;
        testkit::ExpectSameResources(counts, CountsButHandles(),
                                     "after the run failing at allocation " + std::to_string(k));
        if (::testing::Test::HasFailure()) FAIL() << "the sweep stopped at allocation " << k;
    } while (run.failed);

    const std::vector<ProcessResource> after = MeasureProcessResources();
    std::printf(
        "after %zu runs (the last ran through; failures met in the open %zu, in hollin_GetNext %zu, in "
        "the close %zu):%s\n",
        k, failedOpens, failedNexts, failedCloses, testkit::Shown(after).c_str());
    EXPECT_GT(failedOpens, 0u);
    EXPECT_GT(failedNexts, 0u);
    EXPECT_EQ(failedCloses, 0u) << "with no logger, closing takes no memory of the C runtime";
    EXPECT_EQ(run.blocksHeld, 0u) << "the session that ran through left blocks behind";
    testkit::ExpectSameResources(before, after, "over the sweep");
    ExpectAFreshLoadListsTheSampleDatabase();
}

INSTANTIATE_TEST_SUITE_P(DatabaseLibraries, ShippedDllSweep,
                         ::testing::Values("", "without-qrbCloseSession", "without-kilnCloseSession"),
                         [](const ::testing::TestParamInfo<const char*>& variant) {
                             const std::string name = variant.param;
                             return name.empty()                        ? std::string("WholeLibrary")
                                    : name == "without-qrbCloseSession" ? std::string("WithoutStoreClose")
                                                                        : std::string("WithoutKilnClose");
                         });

// Loads and unloads, every other one with an exception thrown and caught inside the DLL: its first
// allocation fails (nothing of a session is held yet, so the failed state keeps nothing). The rest are whole
// sessions, which load and unload the stand-in database library. Every load gives back every block it took of
// the C runtime and of the system's heap, TLS and FLS indexes and modules stay as they were after every cycle,
// handles and the working set over the whole loop.
TEST_F(ShippedDll, LoadsAndUnloadsWithAnExceptionInsideEveryOtherTime) {
    KilnStandin::SetDataFileVariable(testkit::SampleDatabasePath());
    int cycle = 0;
    // Both faults this loop has found showed in its first cycles; the soak (tests/reliability/wine-loop.sh) makes
    // as many as it asks for.
    testkit::ExpectFlat("the library, throwing every other load", 10, testkit::Cycles(60), [&] {
        if (++cycle % 2 == 0) {
            const SweepRun run = SessionFailingAt(ShippedLibrary::Load(HOLLIN_LIBRARY_PATH), 1, directory, expected);
            EXPECT_TRUE(run.failed);
            EXPECT_EQ(run.failedIn, "hollin_OpenSession");
            EXPECT_EQ(run.blocksHeld, 0u) << "the failed load left blocks behind";
        } else {
            const SweepRun run = SessionFailingAt(ShippedLibrary::Load(HOLLIN_LIBRARY_PATH), 0, directory, expected);
            EXPECT_FALSE(run.failed);
            EXPECT_EQ(run.blocksHeld, 0u) << "a whole session left blocks behind";
        }
        EXPECT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
        EXPECT_FALSE(KilnStandin::IsInProcess());
    });
    KilnStandin::SetDataFileVariable("");
}

}  // namespace
}  // namespace hollin::reliability
