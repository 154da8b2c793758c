// One record as the caller of hollin_GetNext sees it, copied out of the library's texts: the tools' type
// (session/Explanation.h), under the name the tests use.
#pragma once

#include <ostream>
#include <string>

#include "session/Explanation.h"
#include "tarsel_hollin.h"

namespace hollin::testkit {

using Record = ListedRecord;

// "{id | name | folder | version}", a null version as <null>, texts over 80 bytes cut short with their size.
std::string Describe(const Record& record);

}  // namespace hollin::testkit

namespace hollin {

// How GoogleTest prints a record: declared in the record's own namespace, where argument-dependent lookup
// finds it.
void PrintTo(const ListedRecord& record, std::ostream* out);

}  // namespace hollin
