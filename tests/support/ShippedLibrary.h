// The shipped library loaded by its path, as a host loads it, with its three functions; and what the tests of
// loading and unloading it compare: the process's resources (platform/ProcessResources.h) before and after.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "platform/ProcessResources.h"
#include "testkit/WholeSession.h"

namespace hollin::testkit {

using OpenSessionFn = unsigned char (*)(const char*, const char*);
using CloseSessionFn = unsigned char (*)();

struct ShippedLibrary {
    // Loads the library at `path` and resolves its three functions; throws std::runtime_error with the
    // system's reason when it cannot.
    static ShippedLibrary Load(const std::string& path);

    platform::UniqueModule module;
    OpenSessionFn open = nullptr;
    GetNextFn next = nullptr;
    CloseSessionFn close = nullptr;
};

// " name value;" for each resource.
std::string Shown(const std::vector<platform::ProcessResource>& resources);

// The measures now, printed at once: a library that runs the process out of something may end it before the
// end of the test.
std::vector<platform::ProcessResource> Measured(const std::string& what, int cycles);

// Each resource of `after` within its tolerance of `before` (counts: equal); GoogleTest failures otherwise.
void ExpectSameResources(const std::vector<platform::ProcessResource>& before,
                         const std::vector<platform::ProcessResource>& after, const std::string& what);

// `cycle` `warmUp` times, the measures, the rest of `cycles` with the quick counts (all but the handles, the slow
// one under Wine) as they were then after every cycle, the measures again: each flat within its tolerance. Stops
// at the first cycle with a failure.
void ExpectFlat(const std::string& what, int warmUp, int cycles, const std::function<void()>& cycle);

}  // namespace hollin::testkit
