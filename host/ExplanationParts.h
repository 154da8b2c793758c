// What the explanation's text, its JSON and the line on "no products" share: the verdicts' and the stores'
// rows, and the few words for a store's state, the listing and a verdict.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "host/SessionRecording.h"

namespace hollin::host {

struct VerdictRow {
    const char* name;
    const char* summary;
    const char* text;
};
inline constexpr VerdictRow kVerdicts[] = {
#define HOLLIN_VERDICT(name, summary, text) {#name, summary, text},
#include "session/Verdicts.def"
};
inline constexpr std::size_t kVerdictCount = std::size(kVerdicts);

inline const VerdictRow& Row(Verdict verdict) { return kVerdicts[static_cast<std::size_t>(verdict)]; }

// The stores, in the order they are reported: each one's name for people and its field in JSON.
struct StoreRow {
    SessionKind kind;
    const char* name;
    const char* field;
};
inline constexpr std::array<StoreRow, 3> kStores{{{SessionKind::kiln, "KILN database", "kiln"},
                                                  {SessionKind::master, "Master store", "master"},
                                                  {SessionKind::cache, "Cache store", "cache"}}};

// A store's field in JSON.
const char* StoreField(SessionKind store);

std::string CodeText(ResultCode code);

// A store's state in a few words: "opened", "does not exist", "could not be opened: ...".
std::string StoreStateText(const DatabaseState& state, SessionKind store);
// What the Master store's listing gave, in a few words.
std::string ListingText(const DatabaseState& state);

// A verdict's text with the values it names filled in, quoted and escaped.
std::string VerdictText(const ProductExplanation& product);

// How many products have each verdict, in the verdicts' order.
std::vector<std::size_t> CountVerdicts(const std::vector<ProductExplanation>& products);

}  // namespace hollin::host
