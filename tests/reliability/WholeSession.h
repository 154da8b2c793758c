// What the reliability tests share: the records of a session as the caller sees them, the sample database,
// and what the process holds (loaded modules, the address range of one of them).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ProductDatabase.h"
#include "tarsel_hollin.h"

namespace hollin::reliability {

Record RecordOf(const UpdateRecord& record);
// hollin_GetNext until it returns 0.
std::vector<Record> EnumerateAll();

// examples/sample-db/products.json, as its text, and the path in the form the system's callers use.
std::string SampleDatabasePath();
std::string SampleDatabaseText();

// Modules mapped into the process now.
std::size_t LoadedModuleCount();
// The address range of the module that holds `address`; (null, null) where the system cannot tell.
std::pair<const void*, const void*> ModuleRange(const void* address);

void PrintTo(const Record& record, std::ostream* out);

}  // namespace hollin::reliability
