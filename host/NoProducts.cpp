// Why a session listed no product, from the database's state: the line for stderr and the exit status.
#include "database/KilnEntryPoints.h"
#include "host/ExplanationParts.h"

namespace hollin::host {

namespace {

// Only these two names can make WhyNoProducts blame a missing entry point. Any other name in
// `missingEntryPoints` is passed over, and the store and listing codes decide.
bool ListingNeeds(const std::string& entryPoint) {
    return entryPoint == kiln::qrbOpenSessionNoCreate::kName || entryPoint == kiln::qrbGetDomainDataSubdomains::kName;
}

}  // namespace

// The tests go from the outermost cause inwards and the first match returns, so the order matters:
// the Master store's codes are looked at only once the library is known to be loaded with both
// needed entry points.
NoProductsVerdict WhyNoProducts(const DatabaseState& state, const std::optional<std::string>& searchDirectory) {
    if (!state.libraryLoaded) {
        const std::string where = searchDirectory ? "by its bare name and in \"" + *searchDirectory + "\""
                                                  : std::string("by its bare name only, no --search-dir given");
        return {kExitNoDatabaseLibrary, std::string("no products: the database library ") + kKilnLibrary +
                                            " was not found or did not load (looked for " + where +
                                            "); --search-dir DIR names its folder, --diagnostics shows each place "
                                            "tried and why"};
    }
    std::string lacking;
    for (const std::string& name : state.missingEntryPoints) {
        // Two missing names read "first, second"; the separator goes in only when a name is
        // already there.
        if (ListingNeeds(name)) lacking += (lacking.empty() ? "" : ", ") + name;
    }
    const std::string notOpened = "no products: the database could not be opened (";
    if (!lacking.empty()) {
        return {kExitDatabaseNotOpened,
                notOpened + kKilnLibrary + " lacks the entry point " + lacking + ", which the session needs)"};
    }
    // Master has no entry when no open of it was recorded. That case must not count as a store
    // that does not exist, so it falls to the next test and exits with kExitDatabaseNotOpened.
    const auto master = state.opens.find(SessionKind::master);
    if (master != state.opens.end() && master->second == kRecordNotFound) {
        return {kExitNoMasterStore, "no products: the Master store does not exist"};
    }
    if (master == state.opens.end() || master->second != kSuccess) {
        return {kExitDatabaseNotOpened,
                notOpened + "the Master store: " + StoreStateText(state, SessionKind::master) + ")"};
    }
    // A listing that was never recorded passes this test; only a recorded failure stops here.
    if (state.listingCode && *state.listingCode != kSuccess) {
        return {kExitDatabaseNotOpened, notOpened + "the Master store: " + ListingText(state) + ")"};
    }
    // From here on the database answered, so an empty result still exits with kExitDone.
    if (state.productCodes > 0) {
        return {kExitDone, "no products: none of the " + std::to_string(state.productCodes) +
                               " product codes of the Master store qualifies; --explain says why"};
    }
    return {kExitDone, "no products: the database is empty (the Master store opened and lists no product)"};
}

}  // namespace hollin::host
