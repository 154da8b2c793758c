// Loaded and unloaded again and again, the libraries leave nothing behind. A host loads the library, runs a
// whole session over the sample database (the library loads the stand-in database library at the open and
// unloads it at the close), and unloads the library, a hundred times (a soak, tests/reliability/wine-loop.sh:
// as many as it asks); the stand-in alone is loaded, given bad text (its parser throws, and it catches) and the
// sample database, and unloaded as often. After every cycle the process holds as many TLS and FLS indexes and
// modules as after the first cycles; then and at the end as many handles (natively: file descriptors), and
// its working set (natively: resident set) has grown by less than the measure's tolerance:
// platform/ProcessResources.h says what each system lets a test count, and
// tests/platform/ProcessResourcesTest.cpp that the measures see one more of each resource held. What the
// shipped DLL itself holds is counted block by block in DllRuntimeTest.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiln_standin/KilnStandinControl.h"
#include "platform/Module.h"
#include "platform/ProcessResources.h"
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

using testkit::EnumerateAll;
using testkit::KilnStandin;
using testkit::Record;
using testkit::SampleDatabasePath;
using testkit::ShippedLibrary;

constexpr int kWarmUp = 10;  // the process's own first-use work (heap, loader caches) is done by then
// The counts are exact after every cycle; the soak's many show a growth of memory that a hundred hide.
const int kCycles = testkit::Cycles(100);

void ExpectFlat(const std::string& what, const std::function<void()>& cycle) {
    testkit::ExpectFlat(what, kWarmUp, kCycles, cycle);
}

class LoadUnload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(KilnStandin::IsInProcess()); }
    void TearDown() override { KilnStandin::SetDataFileVariable(""); }
};

TEST_F(LoadUnload, TheLibraryWithAWholeSessionEachTime) {
    ASSERT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
    KilnStandin::SetDataFileVariable(SampleDatabasePath());
    const std::vector<Record> expected = testkit::SampleRecords();
    const std::string directory = testkit::KilnStandinDirectory();
    const long loads = KilnStandin::Loads();

    ExpectFlat("the library", [&] {
        {
            const ShippedLibrary library = ShippedLibrary::Load(HOLLIN_LIBRARY_PATH);
            ASSERT_EQ(library.open(directory.c_str(), nullptr), 1);
            EXPECT_EQ(EnumerateAll(library.next), expected);
            EXPECT_EQ(library.close(), 1);
            EXPECT_FALSE(KilnStandin::IsInProcess());  // unloaded at the close
        }
        if (platform::kLibraryLeavesAtUnload) {
            EXPECT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
        }
    });
    EXPECT_EQ(KilnStandin::Loads(), loads + kCycles);  // each session loaded its own copy
}

TEST_F(LoadUnload, TheDatabaseLibraryOnItsOwn) {
    const std::string sample = SampleDatabasePath();
    ::testing::internal::CaptureStderr();  // the stand-in complains of the bad text, once a cycle
    ExpectFlat("the stand-in", [&] {
        {
            const KilnStandin standin = KilnStandin::Load();
            EXPECT_EQ(standin.LoadData("{ not json"), KILN_STANDIN_DAMAGED);
            EXPECT_EQ(standin.LoadDataFile(sample), 0) << standin.LastError();
        }
        EXPECT_FALSE(KilnStandin::IsInProcess());
    });
    const std::string complaints = ::testing::internal::GetCapturedStderr();
    std::size_t count = 0;
    for (std::size_t at = complaints.find("tarsel_kiln stand-in: "); at != std::string::npos;
         at = complaints.find("tarsel_kiln stand-in: ", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kCycles));
}

}  // namespace
}  // namespace hollin::reliability
