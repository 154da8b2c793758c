// The working call of the library: the body of hollin_GetNext, the step that decides each product, and the
// product folder it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarsel_hollin.h"

namespace hollin {

class NOXQRBService;
struct ProductValues;
struct Session;

// The keys and selectors the enumeration reads (besides the code key).
inline constexpr const char* kChannelTypeKey = "ChannelType";
inline constexpr const char* kUpdatesKey = "Updates";
inline constexpr const char* kUpdateIdKey = "UpdateID";
inline constexpr const char* kDisplayNameKey = "DisplayName";
inline constexpr const char* kUpdaterVersionKey = "UpdaterVersion";
inline constexpr const char* kConfigPathKey = "NOXConfigPath";
inline constexpr std::int32_t kPreferredPathSelector = 4;
inline constexpr std::int32_t kFallbackPathSelector = 0;

// Why a product is listed or passed over (Verdicts.def).
enum class Verdict : std::uint8_t {
#define HOLLIN_VERDICT(name, summary, text) name,
#include "session/Verdicts.def"
};

// Decides one product, as hollin_GetNext does: reads its update domain under `codeKey`, then what the
// decision needs, in the enumeration's order and
// nothing more, into `values` (the update domain; for a product that gets past the channel, its update id,
// display name and configuration path; for a listed one, its folder's length). Stops at the first step that
// passes the product over. Fields that the decision did not reach, or whose read failed, keep what they held.
Verdict Examine(NOXQRBService& service, const char* codeKey, const char* productCode, ProductValues& values);

// The body of hollin_GetNext, inside the exported frame: fills the record with the session's next product
// that qualifies and returns 1, or returns 0.
std::uint8_t NextRecord(Session& session, UpdateRecord* record);

// The folder before the path's second-to-last backslash, or the whole path when it has fewer than two.
std::string ProductFolder(const std::string& configPath);
// The folder's length: it is always the beginning of the path.
std::size_t ProductFolderLength(std::string_view configPath);

}  // namespace hollin
