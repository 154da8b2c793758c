#pragma once

namespace hollin::testing {

// Brings the process-wide session state back to "closed, never failed", whatever a test left behind,
// including the failed state (which the shipped library never leaves).
void ResetSessionState();

}  // namespace hollin::testing
