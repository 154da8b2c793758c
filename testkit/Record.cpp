#include "testkit/Record.h"

#include <string>

namespace hollin::testkit {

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

}  // namespace hollin::testkit
