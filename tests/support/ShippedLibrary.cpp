/*
 * Loads a library and resolves its three entry points, and checks that repeated work leaves the
 * process's resources level. ExpectFlat drives the checking: it runs warm-up cycles, takes a
 * baseline, then compares each later cycle and the final state with that baseline through
 * ExpectSameResources. Failures travel through GoogleTest's record of the current test, not
 * through return values.
 */
#include "support/ShippedLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace hollin::testkit {

using platform::MeasureProcessResources;
using platform::ProcessResource;

ShippedLibrary ShippedLibrary::Load(const std::string& path) {
    ShippedLibrary library;
    library.module = platform::LoadModule(path);
    if (!library.module) throw std::runtime_error("cannot load " + path + ": " + platform::LastErrorText());
    library.open = platform::ExportAs<OpenSessionFn>(library.module.get(), "hollin_OpenSession");
    library.next = platform::ExportAs<GetNextFn>(library.module.get(), "hollin_GetNext");
    library.close = platform::ExportAs<CloseSessionFn>(library.module.get(), "hollin_CloseSession");
    // Checked here so that a caller of a returned object can use the three pointers without a null
    // test.
    if (library.open == nullptr || library.next == nullptr || library.close == nullptr) {
        throw std::runtime_error(path + " lacks one of the three functions");
    }
    return library;
}

std::string Shown(const std::vector<ProcessResource>& resources) {
    std::ostringstream text;
    for (const ProcessResource& resource : resources) text << " " << resource.name << " " << resource.value << ";";
    return text.str();
}

std::vector<ProcessResource> Measured(const std::string& what, int cycles) {
    std::vector<ProcessResource> resources = MeasureProcessResources();
    std::printf("%s, after %d cycles:%s\n", what.c_str(), cycles, Shown(resources).c_str());
    std::fflush(stdout);
    return resources;
}

void ExpectSameResources(const std::vector<ProcessResource>& before, const std::vector<ProcessResource>& after,
                         const std::string& what) {
    // A failed ASSERT leaves only this function, so a caller that must stop has to ask HasFailure
    // itself.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        // A negative value means the measure failed; two such values would otherwise compare as
        // equal.
        ASSERT_GE(before[k].value, 0) << before[k].name << " cannot be measured";
        EXPECT_LE(after[k].value - before[k].value, before[k].tolerance)
            << what << ": " << before[k].name << " " << before[k].value << " before, " << after[k].value << " after";
        EXPECT_GE(after[k].value - before[k].value, -before[k].tolerance)
            << what << ": " << before[k].name << " " << before[k].value << " before, " << after[k].value << " after";
    }
}

void ExpectFlat(const std::string& what, int warmUp, int cycles, const std::function<void()>& cycle) {
    for (int i = 1; i <= warmUp; ++i) {
        cycle();
        // HasFailure covers the whole test so far, so a failure recorded before this call also
        // stops the first cycle.
        if (::testing::Test::HasFailure()) FAIL() << what << ": cycle " << i;
    }
    const std::vector<ProcessResource> before = Measured(what, warmUp);
    // Stays fixed through the loop, so small growths add up against it instead of passing one by
    // one.
    const std::vector<ProcessResource> counts = MeasureProcessResources(platform::Measures::quickCounts);
    for (int i = warmUp + 1; i <= cycles; ++i) {
        cycle();
        ExpectSameResources(counts, MeasureProcessResources(platform::Measures::quickCounts),
                            what + ", after cycle " + std::to_string(i));
        if (::testing::Test::HasFailure()) FAIL() << what << ": cycle " << i;
        // With 1000 cycles this prints at 250, 500 and 750; the closing measure covers 1000.
        if (i % 250 == 0 && i < cycles) Measured(what, i);  // the pace of a growth
    }
    const std::vector<ProcessResource> after = Measured(what, cycles);
    ExpectSameResources(before, after,
                        what + ", after " + std::to_string(warmUp) + " and " + std::to_string(cycles) + " cycles");
}

}  // namespace hollin::testkit
