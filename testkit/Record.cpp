/*
 * Builds a record's text by running its fields through one shortening lambda; PrintTo writes that
 * same text.
 */
#include "testkit/Record.h"

#include <string>

namespace hollin::testkit {

std::string Describe(const Record& record) {
    auto shown = [](const std::string& text) {
        // 80 bytes stay whole; 81 become the first 40 followed by "...(81 bytes)".
        return text.size() <= 80 ? text : text.substr(0, 40) + "...(" + std::to_string(text.size()) + " bytes)";
    };
    return "{" + shown(record.updateId) + " | " + shown(record.displayName) + " | " + shown(record.productFolder) +
           " | " + (record.updaterVersion ? shown(*record.updaterVersion) : std::string("<null>")) + "}";
}

}  // namespace hollin::testkit

namespace hollin {

void PrintTo(const ListedRecord& record, std::ostream* out) { *out << testkit::Describe(record); }

}  // namespace hollin
