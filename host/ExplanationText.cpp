// The explanation for people: the library's and each store's state, then one line per product, then the count.
#include "host/ExplanationParts.h"
#include "host/Text.h"

namespace hollin::host {

namespace {

// What a read gave, for people: its text quoted, or how it ended without one.
std::string AnswerText(const ValueRead& read) {
    // A value wins over the code, so the tests below see only reads without one: success there
    // means that the call worked but gave no text.
    if (read.value) return Quoted(*read.value);
    if (read.code == kRecordNotFound) return "none";
    if (read.code == kSuccess) return "succeeded without a value";
    return "failed with " + std::to_string(read.code) + " (" + CodeText(read.code) + ")";
}

// The reads of a product for people, in order: a payload read that the KILN database did not answer is shown
// with the fall-back read that follows it.
std::string ValuesText(const ProductExplanation& product) {
    std::string out;
    const std::vector<ValueRead>& reads = product.reads;
    // The index moves by two when a payload read and its fall-back are shown as one entry.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const ValueRead& read = reads[i];
        if (!out.empty()) out += ", ";
        out += read.key;
        if (read.payload) {
            out += " [" + std::to_string(read.selector) + "]";
            // The next read counts as the fall-back only if it is a domain read of the same key
            // and domain; the bound is tested before reads[i + 1] is touched. A payload read that
            // failed with another code is shown with that code, and the read after it gets its own
            // entry.
            const bool fallback = read.code == kRecordNotFound && i + 1 < reads.size() && !reads[i + 1].payload &&
                                  reads[i + 1].key == read.key && reads[i + 1].domain == read.domain;
            if (fallback) {
                const ValueRead& domainRead = reads[++i];
                // With key K, selector 5 and a cache value x this gives K [5] (cache) "x"; without
                // a value the store is left out, as in K [5] none.
                out += domainRead.value
                           ? std::string(" (") + StoreField(domainRead.store) + ") " + Quoted(*domainRead.value)
                           : " " + AnswerText(domainRead);
                continue;
            }
        } else if (read.store == SessionKind::cache) {
            // Only the cache is marked, so a domain read without a mark came from another store.
            out += " (cache)";
        }
        out += " " + AnswerText(read);
    }
    return out;
}

}  // namespace

std::string ExplanationText(const DatabaseState& state, const std::vector<ProductExplanation>& products) {
    std::string out;
    std::string library = std::string(kKilnLibrary) + (state.libraryLoaded ? " loaded" : " not loaded");
    if (!state.missingEntryPoints.empty()) {
        library += ", lacking";
        for (const std::string& name : state.missingEntryPoints) library += " " + name;
    }
    out += "Database library: " + library + "\n";
    for (const StoreRow& store : kStores) {
        std::string line = StoreStateText(state, store.kind);
        if (store.kind == SessionKind::master) line += "; " + ListingText(state);
        out += std::string(store.name) + ": " + line + "\n";
    }
    for (const ProductExplanation& product : products) {
        std::string line = Quoted(product.productCode) + ": ";
        if (product.verdict == Verdict::listed) {
            line += "listed, product folder " + Quoted(product.record.productFolder);
        } else {
            line += "passed over: " + VerdictText(product);
        }
        line += "; " + ValuesText(product);
        out += line + "\n";
    }
    const std::vector<std::size_t> counts = CountVerdicts(products);
    const std::size_t listed = counts[static_cast<std::size_t>(Verdict::listed)];
    std::string summary =
        std::to_string(listed) + " listed, " + std::to_string(products.size() - listed) + " passed over";
    std::string reasons;
    for (std::size_t i = 0; i < kVerdictCount; ++i) {
        // Listed products are already counted in front. With four listed, two passed over for one
        // reason and one for another, the line reads 4 listed, 3 passed over, then the 2 and the 1
        // with their summaries in the order of kVerdicts.
        if (static_cast<Verdict>(i) == Verdict::listed || counts[i] == 0) continue;
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + kVerdicts[i].summary;
    }
    // The brackets appear only when something was passed over; with no products at all the line is
    // 0 listed, 0 passed over.
    if (!reasons.empty()) summary += " (" + reasons + ")";
    return out + summary + "\n";
}

}  // namespace hollin::host
