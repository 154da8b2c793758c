// The process-wide session: one per process, reached only under the exported functions' lock. The exported
// functions are the only writers; tests and tools that link the static core may read it.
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

// While a session is open, recordTexts, productCodes, productCursor and databaseService all exist; while none
// is open, all four are null, except in the failed state, which leaves everything as it was.
struct Session {
    std::uint8_t sessionOpen = 0;
    std::uint8_t sessionFailed = 0;  // final until the library is unloaded
    RecordTexts* recordTexts = nullptr;
    NOXQRBService* databaseService = nullptr;
    ProductCodes* productCodes = nullptr;
    ProductCursor* productCursor = nullptr;  // valid only while productCodes lives
    std::string codeKey;                     // the key of each product's update domain; empty while no session is open
};

// The one session of the process (owned by the exported frame).
Session& TheSession() noexcept;

constexpr const char* kDefaultCodeKey = "TarselUpdaterCode";

// Releases the texts of the last record (the block itself stays).
void ReleaseRecordTextSlots(RecordTexts& texts) noexcept;
// Releases the record texts with their block, the product codes and the cursor, whichever exist.
void ReleaseSessionObjects(Session& session) noexcept;

}  // namespace hollin
