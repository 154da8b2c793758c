// The shipped DLL, loaded by its path as a host loads it, called from several threads at once (Windows
// only; tests/reliability/ConcurrentCallsTest.cpp does the same with the static core, natively under
// ThreadSanitizer). Its call lock and the thread primitives of its runtime (platform/windows/DllRuntime.cpp)
// serve the calls one after the other: no crash, no deadlock (a bounded wait), no half-filled record, no
// failed state; afterwards a session lists the sample database as before, the stand-in has no session left
// open, and the DLL's unloading gives back the TLS and FLS indexes, handles and modules it took. The texts of a
// record are not read while other threads call: the next call of any thread may release them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/Module.h"
#include "platform/ProcessResources.h"
#include "platform/windows/UniqueHandle.h"
#include "support/ConcurrentSessions.h"
#include "support/SampleSession.h"
#include "support/ShippedLibrary.h"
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
using testkit::ExpectNoMisbehaviour;
using testkit::Hammer;
using testkit::KilnStandin;
using testkit::Misbehaviour;
using testkit::Record;
using testkit::SessionFunctions;
using testkit::ShippedLibrary;

constexpr int kRoundsPerThread = 100;

// `threads` threads of Hammer at once, all started before any begins. They are the system's threads, as a
// host's would be: the C++ runtime of this test program keeps an event of its own thread records now and
// then (winpthreads' record cache), which the handle count would take for one of the DLL's.
struct Work {
    const ShippedLibrary* library;
    const std::string* directory;
    int rounds;
    Misbehaviour* seen;
    std::atomic<bool>* go;
};

DWORD WINAPI HammerThread(void* argument) {
    const Work& work = *static_cast<const Work*>(argument);
    const SessionFunctions library{work.library->open, work.library->next, work.library->close};
    Hammer(library, work.directory->c_str(), work.rounds, *work.seen, *work.go);
    return 0;
}

void HammerAtOnce(const ShippedLibrary& library, const std::string& directory, int threads, int rounds,
                  Misbehaviour& seen) {
    std::atomic<bool> go{false};
    Work work{&library, &directory, rounds, &seen, &go};
    std::vector<platform::UniqueHandle> running;
    for (int t = 0; t < threads; ++t) {
        platform::UniqueHandle thread(CreateThread(nullptr, 0, HammerThread, &work, 0, nullptr));
        if (!thread) {
            ADD_FAILURE() << "cannot start a thread: " << platform::LastErrorText();
            break;
        }
        running.push_back(std::move(thread));
    }
    go = true;
    const auto limit = static_cast<DWORD>(std::chrono::milliseconds(testkit::kHungAfter).count());
    for (const platform::UniqueHandle& thread : running) {
        const DWORD waited = WaitForSingleObject(thread.get(), limit);
        if (waited == WAIT_TIMEOUT) testkit::EndHungTest("threads calling the DLL at once");
        EXPECT_EQ(waited, WAIT_OBJECT_0);
    }
}

class ShippedDllThreads : public ::testing::TestWithParam<int> {};

TEST_P(ShippedDllThreads, OpeningEnumeratingAndClosingAtOnceCorruptNothing) {
    ASSERT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
    const KilnStandin standin = testkit::StandinServingTheSample();
    const std::vector<Record> expected = testkit::SampleRecords();
    const std::string directory = testkit::KilnStandinDirectory();
    // A first load with a round on as many threads does the process's own first-use work (Wine's of making
    // threads above all: the working set grows by more than a megabyte at the first ones).
    {
        Misbehaviour warmUp;
        const ShippedLibrary library = ShippedLibrary::Load(HOLLIN_LIBRARY_PATH);
        HammerAtOnce(library, directory, GetParam(), 1, warmUp);
        ASSERT_EQ(warmUp.failedOpens.load() + warmUp.failedCloses.load(), 0);
    }
    const std::vector<ProcessResource> before = MeasureProcessResources();

    Misbehaviour seen;
    {
        const ShippedLibrary library = ShippedLibrary::Load(HOLLIN_LIBRARY_PATH);
        HammerAtOnce(library, directory, GetParam(), kRoundsPerThread, seen);

        ExpectNoMisbehaviour(seen);
        for (const std::int32_t kind : KilnStandin::kSessionKinds) {
            EXPECT_EQ(standin.OpenSessions(kind), 0) << "sessions of kind " << kind << " left open";
        }
        // And the library goes on as before: not in the failed state, every record right.
        ASSERT_EQ(library.open(directory.c_str(), nullptr), 1);
        EXPECT_EQ(EnumerateAll(library.next), expected);
        EXPECT_EQ(library.close(), 1);
    }
    EXPECT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
    // The threads have ended, and with them what they held of the DLL's runtime.
    const std::vector<ProcessResource> after = MeasureProcessResources();
    testkit::ExpectSameResources(before, after, std::to_string(GetParam()) + " threads");
}

INSTANTIATE_TEST_SUITE_P(Threads, ShippedDllThreads, ::testing::Values(2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& threads) {
                             return std::to_string(threads.param) + "Threads";
                         });

}  // namespace
}  // namespace hollin::reliability
