// The process-wide session state. One session per process, unguarded: the caller makes one call at a time.
// The exported functions are the only writers; tests and tools that link the static core may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hollin {

class NOXQRBService;

// The product codes: ascending unsigned byte order, a code that begins another coming first, each code
// once. Their texts are copies, kept in one block in that order, each followed by a NUL, so that walking the
// codes walks memory; they stay where they are until the object goes.
class ProductCodes {
public:
    using const_iterator = std::vector<std::string_view>::const_iterator;

    // Adds a copy of each text of a list ended by a null pointer; a code already present is not added again.
    // On failure (std::bad_alloc) the codes are as they were.
    void Insert(const char* const* list);

    const_iterator begin() const noexcept { return codes.begin(); }
    const_iterator end() const noexcept { return codes.end(); }
    bool empty() const noexcept { return codes.empty(); }
    std::size_t size() const noexcept { return codes.size(); }

private:
    std::unique_ptr<char[]> texts;
    std::vector<std::string_view> codes;  // into texts
};
using ProductCursor = ProductCodes::const_iterator;

// The working values of the product being examined. They stay with the record texts, so that their buffers
// serve product after product and call after call instead of being allocated anew, and go with the session.
struct ProductValues {
    std::string updateDomain, updateId, displayName, configPath;
};

// The texts of the record last handed out, in the record's field order; each null or owned here.
struct RecordTexts {
    std::unique_ptr<char[]> slot[4];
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

// Database-side steps of opening and closing a session.
void HandOnSearchDirectory(const char* searchDirectory);
bool CollectProductCodes();
// Fails only by std::bad_alloc (a close whose entry point cannot be resolved fetches the system's error
// text), which the exported frame turns into the failed state.
void ReleaseDatabaseSide();

// The folder before the path's second-to-last backslash, or the whole path when it has fewer than two.
std::string ProductFolder(const std::string& configPath);
// The folder's length: it is always the beginning of the path.
std::size_t ProductFolderLength(std::string_view configPath);

// Releases the texts of the last record (the block itself stays).
void ReleaseRecordTextSlots() noexcept;
// Releases the record texts with their block, the product codes and the cursor, whichever exist.
void ReleaseSessionObjects() noexcept;

}  // namespace hollin
