// The benchmark cases, registered by the main program, and the names the report finds them by.
#pragma once

#include <cstdint>
#include <vector>

namespace hollin::bench {

class Bench;

constexpr const char* kLibrary = "session/library";
constexpr const char* kFloorCached = "session/floor-cached";
constexpr const char* kFloorLookedUp = "session/floor-looked-up";
constexpr const char* kRejectedNoLogger = "LogMessage/rejected-no-logger";
constexpr const char* kRejectedAboveThreshold = "LogMessage/rejected-above-threshold";
constexpr const char* kResultCodeText = "ResultCodeText";
constexpr const char* kMessageFormatHash = "MessageFormatHash";
constexpr const char* kSortInsert = "ProductCodes/Insert";

// For each size, `rounds` times: the library's session, then the two floors over the same data.
// smoke: one iteration each.
void RegisterSessionCases(Bench& bench, const std::vector<std::int32_t>& sizes, int rounds, bool smoke);
void RegisterCallCases(bool smoke);
// The product codes' ordering, over 10 000, 100 000 and 1 000 000 codes.
void RegisterSortCases(bool smoke);

}  // namespace hollin::bench
