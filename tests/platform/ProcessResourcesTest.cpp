// The process measures (platform/ProcessResources.h) see one more TLS index, handle or module, or a few pages
// more: what a check that a library leaves nothing behind relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ProcessResources.h"
#include "services/fixtures/FixtureLibraries.h"

namespace hollin::platform {
namespace {

TEST(ProcessResources, TheMeasuresSeeOneMoreOfEach) {
    // One of the loader's test libraries, plain C, which takes nothing else.
    const std::string module = testkit::kFirstDirectory + kPathSeparator + "fixture_alpha.dll";
    const std::vector<ProcessResource> before = MeasureProcessResources();
    std::vector<ProcessResource> held;
    {
        const ResourceHold hold(4LL * 1024 * 1024, module);
        held = MeasureProcessResources();
    }
    const std::vector<ProcessResource> after = MeasureProcessResources();
    ASSERT_EQ(held.size(), before.size());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE(before[k].name);
        ASSERT_GE(before[k].value, 0) << "cannot be measured";
        if (before[k].tolerance == 0) {
            EXPECT_EQ(held[k].value, before[k].value + 1);
            EXPECT_EQ(after[k].value, before[k].value);
        } else {
            EXPECT_GT(held[k].value - before[k].value, before[k].tolerance);
        }
    }
}

TEST(ProcessResources, AHoldThatCannotLoadItsLibraryGivesBackWhatItTook) {
    const std::string absent = testkit::kFirstDirectory + kPathSeparator + "fixture_absent.dll";
    // The system's own work at a first failure is done before measuring: Wine keeps two handles from it.
    EXPECT_THROW(ResourceHold(0, absent), std::runtime_error);
    const std::vector<ProcessResource> before = MeasureProcessResources();
    EXPECT_THROW(ResourceHold(0, absent), std::runtime_error);
    const std::vector<ProcessResource> after = MeasureProcessResources();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        if (before[k].tolerance == 0) {
            EXPECT_EQ(after[k].value, before[k].value) << before[k].name;
        }
    }
}

}  // namespace
}  // namespace hollin::platform
