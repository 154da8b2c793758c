// The explanation as one JSON object: the database's state, the products with their reads, the count.
#include <nlohmann/json.hpp>

#include "host/ExplanationParts.h"

namespace hollin::host {

namespace {

// The texts are 8-bit and need not be UTF-8: each byte sequence that is not valid UTF-8 becomes U+FFFD, so
// that the output is always valid JSON (the capture, not this, keeps every byte).
std::string Dump(const nlohmann::ordered_json& json) {
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// The ordered JSON type keeps fields in the order they are assigned, so moving an assignment here
// moves the field in the output.
std::string ExplanationJson(const DatabaseState& state, const std::vector<ProductExplanation>& products) {
    using Json = nlohmann::ordered_json;
    Json database;
    database["library"] = {
        {"name", kKilnLibrary}, {"loaded", state.libraryLoaded}, {"missingEntryPoints", state.missingEntryPoints}};
    for (const StoreRow& store : kStores) {
        Json entry;
        const auto open = state.opens.find(store.kind);
        // No entry in opens means no recorded open, which is kept apart from a store that was
        // tried and does not exist, and from one that failed with another code.
        entry["state"] = open == state.opens.end()         ? "notOpened"
                         : open->second == kSuccess        ? "opened"
                         : open->second == kRecordNotFound ? "missing"
                                                           : "failed";
        entry["code"] = open == state.opens.end() ? Json(nullptr) : Json(open->second);
        entry["text"] = open == state.opens.end() ? Json(nullptr) : Json(CodeText(open->second));
        if (store.kind == SessionKind::master) {
            Json listing;
            // Null here means no listing was recorded, while null names beside a code mean that
            // the listing gave no list; a count of 0 stays a number.
            listing["code"] = state.listingCode ? Json(*state.listingCode) : Json(nullptr);
            listing["names"] = state.listedNames ? Json(*state.listedNames) : Json(nullptr);
            listing["productCodes"] = state.productCodes;
            entry["listing"] = std::move(listing);
        }
        database[store.field] = std::move(entry);
    }
    // Made an array at once, since a default Json is null: with no products the field prints as []
    // and not as null.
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
            // A payload read is put down to kiln whatever its store field holds, and only such a
            // read gets a selector field.
            value["store"] = read.payload ? "kiln" : StoreField(read.store);
            if (read.payload) value["selector"] = read.selector;
            value["code"] = read.code;
            value["value"] = read.value ? Json(*read.value) : Json(nullptr);
            value["byEnumeration"] = read.byEnumeration;
            values.push_back(std::move(value));
        }
        entry["values"] = std::move(values);
        if (product.verdict == Verdict::listed) {
            const ListedRecord& record = product.record;
            entry["record"] = {
                {"updateId", record.updateId},
                {"displayName", record.displayName},
                {"productFolder", record.productFolder},
                {"updaterVersion", record.updaterVersion ? Json(*record.updaterVersion) : Json(nullptr)}};
        }
        list.push_back(std::move(entry));
    }
    const std::vector<std::size_t> counts = CountVerdicts(products);
    Json byVerdict = Json::object();
    for (std::size_t i = 0; i < kVerdictCount; ++i) {
        // Verdicts that no product got are left out, and listed has its own count. With 5 products
        // of which 2 are listed, passedOver is 3 and the byVerdict counts add up to 3.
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
