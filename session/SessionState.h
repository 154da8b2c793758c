// The process-wide session state. One session per process, unguarded: the caller makes one call at a time.
// The exported functions are the only writers; tests and tools that link the static core may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace hollin {

class NOXQRBService;

// Ascending unsigned byte order; a code that begins another comes first; each code once.
using ProductCodes = std::set<std::string>;
using ProductCursor = ProductCodes::const_iterator;

// The texts of the record last handed out, in the record's field order; each null or owned here.
struct RecordTexts {
    std::unique_ptr<char[]> slot[4];
};

extern std::uint8_t sessionOpen;
extern std::uint8_t sessionFailed;  // final until the library is unloaded
extern RecordTexts* recordTexts;
extern NOXQRBService* databaseService;
extern ProductCodes* productCodes;
extern ProductCursor* productCursor;
extern std::string codeKey;

constexpr const char* kDefaultCodeKey = "TarselUpdaterCode";

// Database-side steps of opening and closing a session.
void HandOnSearchDirectory(const char* searchDirectory);
bool CollectProductCodes();
// Fails only by std::bad_alloc (a close whose entry point cannot be resolved fetches the system's error
// text), which the exported frame turns into the failed state.
void ReleaseDatabaseSide();

// The folder before the path's second-to-last backslash, or the whole path when it has fewer than two.
std::string ProductFolder(const std::string& configPath);

// Releases the texts of the last record (the block itself stays).
void ReleaseRecordTextSlots() noexcept;

}  // namespace hollin
