// Whole sessions through the exported functions, as a host runs them.
#pragma once

#include <vector>

#include "testkit/Record.h"

namespace hollin::testkit {

using GetNextFn = unsigned char (*)(UpdateRecord*);

// `next` (the core's hollin_GetNext, or a loaded library's) until it returns 0.
std::vector<Record> EnumerateAll(GetNextFn next = hollin_GetNext);

// Brings the process-wide session state back to "closed, never failed", whatever a test left behind,
// including the failed state (which the shipped library never leaves).
void ResetSessionState();

}  // namespace hollin::testkit
