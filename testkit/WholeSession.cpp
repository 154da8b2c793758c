/*
 * Runs an enumeration to its end and puts the process-wide session back to closed and unfailed,
 * through the exported close when a session is open and piece by piece when none is.
 */
#include "testkit/WholeSession.h"

#include "services/NOXService.h"
#include "session/DatabaseSide.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace hollin::testkit {

std::vector<Record> EnumerateAll(GetNextFn next) {
    std::vector<Record> records;
    // Each call fills the same record, hence the copy.
    UpdateRecord record{};
    while (next(&record) == 1) records.push_back(CopyRecord(record));
    return records;
}

void ResetSessionState() {
    Session& session = TheSession();
    session.sessionFailed = 0;
    if (session.sessionOpen) {
        hollin_CloseSession();
        return;
    }
    // A failure can leave any part of a half-built session behind.
    ReleaseDatabaseSide(session.databaseService);
    ShutdownServices();
    ReleaseSessionObjects(session);
    session.codeKey.clear();
}

}  // namespace hollin::testkit
