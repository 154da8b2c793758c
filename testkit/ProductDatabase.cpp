#include "testkit/ProductDatabase.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kiln_standin/DataWriter.h"

namespace hollin::testkit {

namespace {

using Json = nlohmann::json;

void WriteValues(kiln_standin::DataWriter& out, const DomainValues& values) {
    for (const auto& [key, value] : values) out.Text(key, value);
}

void WriteStore(kiln_standin::DataWriter& out, const char* name, const StoreContents& store) {
    out.BeginSection(name);
    out.Exists(store.exists);
    // A null pointer passes on a null listing, which differs from a pointer to an empty vector, a
    // listing with no entries.
    out.Subdomains(store.subdomains ? &*store.subdomains : nullptr);
    out.BeginObject("domains");
    for (const auto& [domain, values] : store.domains) {
        out.BeginObject(domain);
        WriteValues(out, values);
        out.EndObject();
    }
    out.EndObject();
    out.EndSection();
}

const Json* Field(const Json& object, const char* name) {
    // For a value that is not an object, find gives end(), so the field counts as absent.
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

DomainValues ValuesFrom(const Json& object) {
    DomainValues values;
    // get throws for a value that is not a string, so a number is refused, not converted;
    // FromStandinJson catches that error.
    for (const auto& [key, value] : object.items()) values[key] = value.get<std::string>();
    return values;
}

StoreContents StoreFrom(const Json* json) {
    StoreContents store;
    // A missing store still exists, with an empty listing and no domains.
    if (json == nullptr) return store;
    if (const Json* exists = Field(*json, "exists")) store.exists = exists->get<bool>();
    if (const Json* list = Field(*json, "subdomains")) {
        // Null has to be handled apart, because get would throw on it. An absent field differs
        // again: it keeps the default empty listing.
        if (list->is_null()) {
            store.subdomains.reset();
        } else {
            store.subdomains = list->get<std::vector<std::string>>();
        }
    }
    if (const Json* domains = Field(*json, "domains")) {
        for (const auto& [domain, values] : domains->items()) store.domains[domain] = ValuesFrom(values);
    }
    return store;
}

}  // namespace

std::string ToStandinJson(const ProductDatabase& database) {
    kiln_standin::DataWriter out(kiln_standin::TextEncoding::utf8, "");
    out.BeginSection("kiln");
    out.Exists(database.kilnExists);
    out.BeginObject("payloads");
    for (const auto& [code, selectors] : database.payloads) {
        out.BeginObject(code);
        for (const auto& [selector, values] : selectors) {
            // JSON keys are texts, so selector 3 is written as "3"; FromStandinJson turns it back
            // with std::stoi.
            out.BeginObject(std::to_string(selector));
            WriteValues(out, values);
            out.EndObject();
        }
        out.EndObject();
    }
    out.EndObject();
    out.EndSection();
    WriteStore(out, "master", database.master);
    WriteStore(out, "cache", database.cache);
    return out.Finish();
}

ProductDatabase FromStandinJson(const std::string& text) {
    try {
        const Json json = Json::parse(text);
        ProductDatabase database;
        if (const Json* kiln = Field(json, "kiln")) {
            if (const Json* exists = Field(*kiln, "exists")) database.kilnExists = exists->get<bool>();
            if (const Json* payloads = Field(*kiln, "payloads")) {
                for (const auto& [code, selectors] : payloads->items()) {
                    for (const auto& [selector, values] : selectors.items()) {
                        database.payloads[code][std::stoi(selector)] = ValuesFrom(values);
                    }
                }
            }
        }
        database.master = StoreFrom(Field(json, "master"));
        database.cache = StoreFrom(Field(json, "cache"));
        return database;
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("not a product database: ") + error.what());
    }
}

std::string Describe(const ForcedResult& forced) {
    return forced.entryPoint +
           (forced.nullOutput ? " succeeds without output" : " gives " + std::to_string(forced.code)) + " from call " +
           std::to_string(forced.fromCall);
}

}  // namespace hollin::testkit
