#include "host/SessionRecording.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "database/KilnEntryPoints.h"
#include "diagnostics/ResultCodes.h"
#include "host/Text.h"
#include "platform/Module.h"

namespace hollin::host {

namespace {

struct VerdictRow {
    const char* name;
    const char* summary;
    const char* text;
};
constexpr VerdictRow kVerdicts[] = {
#define HOLLIN_VERDICT(name, summary, text) {#name, summary, text},
#include "session/Verdicts.def"
#undef HOLLIN_VERDICT
};
constexpr std::size_t kVerdictCount = std::size(kVerdicts);

const VerdictRow& Row(Verdict verdict) { return kVerdicts[static_cast<std::size_t>(verdict)]; }

// The stores, in the order they are reported: each one's name for people and its field in JSON.
struct StoreRow {
    SessionKind kind;
    const char* name;
    const char* field;
};
constexpr std::array<StoreRow, 3> kStores{{{SessionKind::kiln, "KILN database", "kiln"},
                                           {SessionKind::master, "Master store", "master"},
                                           {SessionKind::cache, "Cache store", "cache"}}};

const char* StoreField(SessionKind store) {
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
    if (!state.listingCode) return "not listed";
    if (*state.listingCode != kSuccess) return "the listing failed: " + CodeText(*state.listingCode);
    if (!state.listedNames) return "listed no names (no list)";
    return "listed " + std::to_string(*state.listedNames) + (*state.listedNames == 1 ? " name, " : " names, ") +
           std::to_string(state.productCodes) + (state.productCodes == 1 ? " product code" : " product codes");
}

bool ListingNeeds(const std::string& entryPoint) {
    return entryPoint == kiln::qrbOpenSessionNoCreate::kName || entryPoint == kiln::qrbGetDomainDataSubdomains::kName;
}

// What a read gave, for people: its text quoted, or how it ended without one.
std::string AnswerText(const ValueRead& read) {
    if (read.value) return Quoted(*read.value);
    if (read.code == kRecordNotFound) return "none";
    if (read.code == kSuccess) return "succeeded without a value";
    return "failed with " + std::to_string(read.code) + " (" + CodeText(read.code) + ")";
}

// The value of the decision's last domain read of `key`: the read that decided. (The code key's read comes
// first, and may have the same name as a key of the update domain, --code-key ChannelType.)
std::optional<std::string> DecisionValue(const ProductExplanation& product, const char* key) {
    const ValueRead* decided = nullptr;
    for (const ValueRead& read : product.reads) {
        if (read.byEnumeration && !read.payload && read.key == key) decided = &read;
    }
    return decided != nullptr ? decided->value : std::nullopt;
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
        open += shown.size();
    }
    return text;
}

// The reads of a product for people, in order: a payload read that the KILN database did not answer is shown
// with the fall-back read that follows it.
std::string ValuesText(const ProductExplanation& product) {
    std::string out;
    const std::vector<ValueRead>& reads = product.reads;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const ValueRead& read = reads[i];
        if (!out.empty()) out += ", ";
        out += read.key;
        if (read.payload) {
            out += " [" + std::to_string(read.selector) + "]";
            const bool fallback = read.code == kRecordNotFound && i + 1 < reads.size() && !reads[i + 1].payload &&
                                  reads[i + 1].key == read.key && reads[i + 1].domain == read.domain;
            if (fallback) {
                const ValueRead& domainRead = reads[++i];
                out += domainRead.value
                           ? std::string(" (") + StoreField(domainRead.store) + ") " + Quoted(*domainRead.value)
                           : " " + AnswerText(domainRead);
                continue;
            }
        } else if (read.store == SessionKind::cache) {
            out += " (cache)";
        }
        out += " " + AnswerText(read);
    }
    return out;
}

std::vector<std::size_t> CountVerdicts(const std::vector<ProductExplanation>& products) {
    std::vector<std::size_t> counts(kVerdictCount, 0);
    for (const ProductExplanation& product : products) ++counts[static_cast<std::size_t>(product.verdict)];
    return counts;
}

// The texts are 8-bit and need not be UTF-8: each byte sequence that is not valid UTF-8 becomes U+FFFD, so
// that the output is always valid JSON (the capture, not this, keeps every byte).
std::string Dump(const nlohmann::ordered_json& json) {
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void SessionRecorder::Opened(SessionKind store, ResultCode code) {
    opens.emplace(store, code);
    ChainedObserver::Opened(store, code);
}

void SessionRecorder::Listed(ResultCode code, const char* const* list) {
    if (!listingCode) {
        listingCode = code;
        if (code == kSuccess && list != nullptr) {
            listedNames.emplace();
            for (const char* const* name = list; *name != nullptr; ++name) listedNames->emplace_back(*name);
        }
    }
    ChainedObserver::Listed(code, list);
}

void SessionRecorder::DomainRead(SessionKind store, const char* domain, const char* key, ResultCode code,
                                 const char* value) {
    RecordedAnswer answer{code, std::nullopt};
    if (code == kSuccess && value != nullptr) answer.value = value;
    domainValues.emplace(std::make_tuple(store, std::string(domain), std::string(key)), std::move(answer));
    ChainedObserver::DomainRead(store, domain, key, code, value);
}

void SessionRecorder::PayloadRead(const char* domain, std::int32_t selector, const char* key, ResultCode code,
                                  const char* value) {
    RecordedAnswer answer{code, std::nullopt};
    if (code == kSuccess && value != nullptr) answer.value = value;
    payloadValues.emplace(std::make_tuple(std::string(domain), selector, std::string(key)), std::move(answer));
    ChainedObserver::PayloadRead(domain, selector, key, code, value);
}

DatabaseState ObserveDatabase(const SessionRecorder& recorder, std::size_t productCodes) {
    DatabaseState state;
    const HMODULE library = platform::ModuleInProcess(kKilnLibrary);
    state.libraryLoaded = library != nullptr;
    if (library != nullptr) {
        for (const char* name : kCalledEntryPoints) {
            if (platform::ExportAddress(library, name) == nullptr) state.missingEntryPoints.emplace_back(name);
        }
    }
    state.opens = recorder.opens;
    state.listingCode = recorder.listingCode;
    if (recorder.listedNames) state.listedNames = recorder.listedNames->size();
    state.productCodes = productCodes;
    return state;
}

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
        if (ListingNeeds(name)) lacking += (lacking.empty() ? "" : ", ") + name;
    }
    const std::string notOpened = "no products: the database could not be opened (";
    if (!lacking.empty()) {
        return {kExitDatabaseNotOpened,
                notOpened + kKilnLibrary + " lacks the entry point " + lacking + ", which the session needs)"};
    }
    const auto master = state.opens.find(SessionKind::master);
    if (master != state.opens.end() && master->second == kRecordNotFound) {
        return {kExitNoMasterStore, "no products: the Master store does not exist"};
    }
    if (master == state.opens.end() || master->second != kSuccess) {
        return {kExitDatabaseNotOpened,
                notOpened + "the Master store: " + StoreStateText(state, SessionKind::master) + ")"};
    }
    if (state.listingCode && *state.listingCode != kSuccess) {
        return {kExitDatabaseNotOpened, notOpened + "the Master store: " + ListingText(state) + ")"};
    }
    if (state.productCodes > 0) {
        return {kExitDone, "no products: none of the " + std::to_string(state.productCodes) +
                               " product codes of the Master store qualifies; --explain says why"};
    }
    return {kExitDone, "no products: the database is empty (the Master store opened and lists no product)"};
}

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
            line += "listed, product folder " + Quoted(product.productFolder);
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
        if (static_cast<Verdict>(i) == Verdict::listed || counts[i] == 0) continue;
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + kVerdicts[i].summary;
    }
    if (!reasons.empty()) summary += " (" + reasons + ")";
    return out + summary + "\n";
}

std::string ExplanationJson(const DatabaseState& state, const std::vector<ProductExplanation>& products) {
    using Json = nlohmann::ordered_json;
    Json database;
    database["library"] = {
        {"name", kKilnLibrary}, {"loaded", state.libraryLoaded}, {"missingEntryPoints", state.missingEntryPoints}};
    for (const StoreRow& store : kStores) {
        Json entry;
        const auto open = state.opens.find(store.kind);
        entry["state"] = open == state.opens.end()         ? "notOpened"
                         : open->second == kSuccess        ? "opened"
                         : open->second == kRecordNotFound ? "missing"
                                                           : "failed";
        entry["code"] = open == state.opens.end() ? Json(nullptr) : Json(open->second);
        entry["text"] = open == state.opens.end() ? Json(nullptr) : Json(CodeText(open->second));
        if (store.kind == SessionKind::master) {
            Json listing;
            listing["code"] = state.listingCode ? Json(*state.listingCode) : Json(nullptr);
            listing["names"] = state.listedNames ? Json(*state.listedNames) : Json(nullptr);
            listing["productCodes"] = state.productCodes;
            entry["listing"] = std::move(listing);
        }
        database[store.field] = std::move(entry);
    }
    Json list = Json::array();
    for (const ProductExplanation& product : products) {
        Json entry;
        entry["productCode"] = product.productCode;
        entry["verdict"] = Row(product.verdict).name;
        entry["reason"] = product.verdict == Verdict::listed ? Json(nullptr) : Json(VerdictText(product));
        Json values = Json::array();
        for (const ValueRead& read : product.reads) {
            Json value;
            value["key"] = read.key;
            value["domain"] = read.domain;
            value["store"] = read.payload ? "kiln" : StoreField(read.store);
            if (read.payload) value["selector"] = read.selector;
            value["code"] = read.code;
            value["value"] = read.value ? Json(*read.value) : Json(nullptr);
            value["byEnumeration"] = read.byEnumeration;
            values.push_back(std::move(value));
        }
        entry["values"] = std::move(values);
        if (product.verdict == Verdict::listed) {
            entry["record"] = {
                {"updateId", product.updateId},
                {"displayName", product.displayName},
                {"productFolder", product.productFolder},
                {"updaterVersion", product.updaterVersion ? Json(*product.updaterVersion) : Json(nullptr)}};
        }
        list.push_back(std::move(entry));
    }
    const std::vector<std::size_t> counts = CountVerdicts(products);
    Json byVerdict = Json::object();
    for (std::size_t i = 0; i < kVerdictCount; ++i) {
        if (static_cast<Verdict>(i) != Verdict::listed && counts[i] != 0) byVerdict[kVerdicts[i].name] = counts[i];
    }
    const std::size_t listed = counts[static_cast<std::size_t>(Verdict::listed)];
    Json document;
    document["database"] = std::move(database);
    document["products"] = std::move(list);
    document["summary"] = {{"listed", listed}, {"passedOver", products.size() - listed}, {"byVerdict", byVerdict}};
    return Dump(document) + "\n";
}

}  // namespace hollin::host
