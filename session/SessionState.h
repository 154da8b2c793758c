// The process-wide session state: one session per process, reached only under the exported functions'
// lock. The exported functions are the only writers; tests and tools that link the static core may read it.
// Plain owning pointers, not smart ones, on purpose: unloading the library must destroy nothing but the
// code key. A host may unload it with a session open, and destroying the session then would close database
// sessions and unload tarsel_kiln.dll from inside the system's unloading, which a library must not do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "session/ProductCodes.h"

namespace hollin {

class NOXQRBService;

// The working values of the product being examined. They stay with the record texts, so that their buffers
// serve product after product and call after call instead of being allocated anew, and go with the session.
struct ProductValues {
    std::string updateDomain, updateId, displayName, configPath;
    std::size_t productFolderLength = 0;  // of the folder at the start of configPath, for a listed product
};

// The slots of the record texts, in the record's field order.
enum RecordSlot : std::size_t {
    kUpdateIdSlot,
    kDisplayNameSlot,
    kProductFolderSlot,
    kUpdaterVersionSlot,
    kRecordSlots
};

// The texts of the record last handed out; each null or owned here.
struct RecordTexts {
    std::unique_ptr<char[]> slot[kRecordSlots];
    ProductValues working;
};

extern std::uint8_t sessionOpen;
extern std::uint8_t sessionFailed;  // final until the library is unloaded
extern RecordTexts* recordTexts;
extern NOXQRBService* databaseService;
extern ProductCodes* productCodes;
extern ProductCursor* productCursor;
extern std::string codeKey;

constexpr const char* kDefaultCodeKey = "TarselUpdaterCode";

// Releases the texts of the last record (the block itself stays).
void ReleaseRecordTextSlots() noexcept;
// Releases the record texts with their block, the product codes and the cursor, whichever exist.
void ReleaseSessionObjects() noexcept;

}  // namespace hollin
