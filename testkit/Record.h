// One record as the caller of hollin_GetNext sees it, copied out of the library's texts.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tarsel_hollin.h"

namespace hollin::testkit {

struct Record {
    std::string updateId;
    std::string displayName;
    std::string productFolder;
    std::optional<std::string> updaterVersion;  // nullopt: the record's pointer is null

    bool operator==(const Record& other) const {
        return updateId == other.updateId && displayName == other.displayName && productFolder == other.productFolder &&
               updaterVersion == other.updaterVersion;
    }
    bool operator!=(const Record& other) const { return !(*this == other); }
};

Record RecordOf(const UpdateRecord& record);

// "{id | name | folder | version}", a null version as <null>, texts over 80 bytes cut short with their size.
std::string Describe(const Record& record);
// How GoogleTest prints a record (found by argument-dependent lookup).
void PrintTo(const Record& record, std::ostream* out);

}  // namespace hollin::testkit
