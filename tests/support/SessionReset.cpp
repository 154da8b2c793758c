#include "support/SessionReset.h"

#include "services/NOXService.h"
#include "session/DatabaseSide.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace hollin::testing {

void ResetSessionState() {
    sessionFailed = 0;
    if (sessionOpen) {
        hollin_CloseSession();
        return;
    }
    // A failure can leave any part of a half-built session behind.
    ReleaseDatabaseSide();
    ShutdownServices();
    ReleaseSessionObjects();
    codeKey.clear();
}

}  // namespace hollin::testing
