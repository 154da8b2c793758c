/*
 * Turns recorded results into the short phrases and counts that the explanation prints. The store
 * and listing phrases come from DatabaseState, with result codes put into words by CodeText. A
 * verdict's phrase starts as a template in its row, and its placeholders are filled from the
 * product's config path and recorded reads, so the reason shows the values the decision saw.
 * Nothing here keeps state between calls.
 */
#include "host/ExplanationParts.h"

#include <optional>

#include "diagnostics/ResultCodes.h"
#include "host/Text.h"

namespace hollin::host {

namespace {

// The value of the decision's last domain read of `key`: the read that decided. (The code key's read comes
// first, and may have the same name as a key of the update domain, --code-key ChannelType.)
std::optional<std::string> DecisionValue(const ProductExplanation& product, const char* key) {
    const ValueRead* decided = nullptr;
    for (const ValueRead& read : product.reads) {
        if (read.byEnumeration && !read.payload && read.key == key) decided = &read;
    }
    // No matching read and a matching read without a value both end as nullopt, which VerdictText
    // shows as none.
    return decided != nullptr ? decided->value : std::nullopt;
}

}  // namespace

const char* StoreField(SessionKind store) {
    // Each kind passed in needs a row in kStores, because the search result is dereferenced
    // without a test for the end.
    return std::find_if(kStores.begin(), kStores.end(), [&](const StoreRow& row) { return row.kind == store; })->field;
}

std::string CodeText(ResultCode code) { return ResultCodeText(code); }

// A store's state in a few words.
std::string StoreStateText(const DatabaseState& state, SessionKind store) {
    const auto open = state.opens.find(store);
    if (open == state.opens.end()) return "not opened";
    if (open->second == kSuccess) return "opened";
    if (open->second == kRecordNotFound) return "does not exist";
    return "could not be opened: " + CodeText(open->second);
}

std::string ListingText(const DatabaseState& state) {
    // An absent listing code has to be ruled out first, as the next test dereferences it.
    if (!state.listingCode) return "not listed";
    if (*state.listingCode != kSuccess) return "the listing failed: " + CodeText(*state.listingCode);
    if (!state.listedNames) return "listed no names (no list)";
    return "listed " + std::to_string(*state.listedNames) + (*state.listedNames == 1 ? " name, " : " names, ") +
           std::to_string(state.productCodes) + (state.productCodes == 1 ? " product code" : " product codes");
}

std::string VerdictText(const ProductExplanation& product) {
    std::string text = Row(product.verdict).text;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
        const std::size_t close = text.find('}', open);
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::optional<std::string> value =
            name == "path" ? std::optional<std::string>(product.configPath) : DecisionValue(product, name.c_str());
        const std::string shown = value ? Quoted(*value) : std::string("none");
        text.replace(open, close - open + 1, shown);
        // Goes on after the inserted text, so a brace inside a value, say {path}, is printed as it
        // is and not filled in again.
        open += shown.size();
    }
    return text;
}

std::vector<std::size_t> CountVerdicts(const std::vector<ProductExplanation>& products) {
    std::vector<std::size_t> counts(kVerdictCount, 0);
    for (const ProductExplanation& product : products) ++counts[static_cast<std::size_t>(product.verdict)];
    return counts;
}

}  // namespace hollin::host
