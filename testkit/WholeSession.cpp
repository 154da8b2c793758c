#include "testkit/WholeSession.h"

#include <string>

#include "services/NOXService.h"
#include "session/DatabaseSide.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace hollin::testing {

Record RecordOf(const UpdateRecord& record) {
    Record out{record.updateId, record.displayName, record.productFolder, std::nullopt};
    if (record.updaterVersion != nullptr) out.updaterVersion = record.updaterVersion;
    return out;
}

std::string Describe(const Record& record) {
    auto shown = [](const std::string& text) {
        return text.size() <= 80 ? text : text.substr(0, 40) + "...(" + std::to_string(text.size()) + " bytes)";
    };
    return "{" + shown(record.updateId) + " | " + shown(record.displayName) + " | " + shown(record.productFolder) +
           " | " + (record.updaterVersion ? shown(*record.updaterVersion) : std::string("<null>")) + "}";
}

void PrintTo(const Record& record, std::ostream* out) { *out << Describe(record); }

std::vector<Record> EnumerateAll(GetNextFn next) {
    std::vector<Record> records;
    UpdateRecord record{};
    while (next(&record) == 1) records.push_back(RecordOf(record));
    return records;
}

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
