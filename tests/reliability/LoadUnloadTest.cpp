// Loaded and unloaded again and again, the libraries leave nothing behind. A host loads the library, runs a
// whole session over the sample database (the library loads the stand-in database library at the open and
// unloads it at the close), and unloads the library, 1500 times; the stand-in alone is loaded, given bad text
// (its parser throws, and it catches) and the sample database, and unloaded, 1500 times. After the first
// cycles and at the end the process holds as many TLS indexes, handles and modules (natively: file
// descriptors and modules), and its working set (natively: resident set) has grown by less than a leak of one
// page every four cycles would make it: platform/ProcessResources.h says what each system lets a test count,
// and tests/platform/ProcessResourcesTest.cpp that the measures see one more of each resource held.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kiln_standin/KilnStandinControl.h"
#include "platform/Module.h"
#include "platform/ProcessResources.h"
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
using testing::EnumerateAll;
using testing::FromStandinJson;
using testing::GetNextFn;
using testing::KilnStandin;
using testing::QualifyingRecords;
using testing::Record;
using testing::SampleDatabasePath;
using testing::SampleDatabaseText;

constexpr int kWarmUp = 50;  // the process's own first-use work (heap, loader caches) is done by then
constexpr int kCycles = 1500;

using OpenSessionFn = unsigned char (*)(const char*, const char*);
using CloseSessionFn = unsigned char (*)();

std::string Shown(const std::vector<ProcessResource>& resources) {
    std::ostringstream text;
    for (const ProcessResource& resource : resources) text << " " << resource.name << " " << resource.value << ";";
    return text.str();
}

// The measures now, printed at once: a library that runs the process out of something may end it before the end.
std::vector<ProcessResource> Measured(const std::string& what, int cycles) {
    std::vector<ProcessResource> resources = MeasureProcessResources();
    std::printf("%s, after %d cycles:%s\n", what.c_str(), cycles, Shown(resources).c_str());
    std::fflush(stdout);
    return resources;
}

// `cycle` kWarmUp times, the measures, the rest of kCycles, the measures again: each flat within its tolerance.
void ExpectFlat(const std::string& what, const std::function<void()>& cycle) {
    for (int i = 1; i <= kWarmUp; ++i) {
        cycle();
        if (::testing::Test::HasFailure()) FAIL() << what << ": cycle " << i;
    }
    const std::vector<ProcessResource> before = Measured(what, kWarmUp);
    for (int i = kWarmUp + 1; i <= kCycles; ++i) {
        cycle();
        if (::testing::Test::HasFailure()) FAIL() << what << ": cycle " << i;
        if (i % 250 == 0 && i < kCycles) Measured(what, i);  // the pace of a growth
    }
    const std::vector<ProcessResource> after = Measured(what, kCycles);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        ASSERT_GE(before[k].value, 0) << before[k].name << " cannot be measured";
        EXPECT_LE(after[k].value - before[k].value, before[k].tolerance)
            << what << ": " << before[k].name << " " << before[k].value << " after " << kWarmUp << " cycles, "
            << after[k].value << " after " << kCycles;
        EXPECT_GE(after[k].value - before[k].value, -before[k].tolerance) << before[k].name;
    }
}

class LoadUnload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(KilnStandin::IsInProcess()); }
    void TearDown() override { KilnStandin::SetDataFileVariable(""); }
};

TEST_F(LoadUnload, TheLibraryWithAWholeSessionEachTime) {
    ASSERT_FALSE(platform::IsModuleInProcess(HOLLIN_LIBRARY_PATH));
    KilnStandin::SetDataFileVariable(SampleDatabasePath());
    const std::vector<Record> expected = QualifyingRecords(FromStandinJson(SampleDatabaseText()), {});
    ASSERT_FALSE(expected.empty());
    const std::string directory = testing::KilnStandinDirectory();
    const long loads = KilnStandin::Loads();

    ExpectFlat("the library", [&] {
        {
            const platform::UniqueModule library = platform::LoadModule(HOLLIN_LIBRARY_PATH);
            ASSERT_TRUE(library) << "cannot load " << HOLLIN_LIBRARY_PATH << ": " << platform::LastErrorText();
            const auto open = platform::ExportAs<OpenSessionFn>(library.get(), "hollin_OpenSession");
            const auto next = platform::ExportAs<GetNextFn>(library.get(), "hollin_GetNext");
            const auto close = platform::ExportAs<CloseSessionFn>(library.get(), "hollin_CloseSession");
            ASSERT_TRUE(open != nullptr && next != nullptr && close != nullptr);
            ASSERT_EQ(open(directory.c_str(), nullptr), 1);
            EXPECT_EQ(EnumerateAll(next), expected);
            EXPECT_EQ(close(), 1);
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
