#include "kiln_standin/StandinData.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kiln_standin {

namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

using Json = nlohmann::json;

// A problem in the data, with where it is as a JSON pointer ("/master/domains/X/Y").
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string PointerStep(const std::string& pointer, std::string_view step) {
    std::string out = pointer;
    out += '/';
    for (char c : step) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Where(const std::string& pointer) { return pointer.empty() ? std::string("the top level") : pointer; }

const Json& Expect(const Json& value, Json::value_t type, const char* what, const std::string& pointer) {
    if (value.type() != type) {
        throw DataError(Where(pointer) + ": expected " + what + ", found " + value.type_name());
    }
    return value;
}

void CheckFields(const Json& object, std::initializer_list<const char*> allowed, const std::string& pointer) {
    for (const auto& item : object.items()) {
        const bool known =
            std::any_of(allowed.begin(), allowed.end(), [&](const char* name) { return item.key() == name; });
        if (!known) {
            std::string names;
            for (const char* name : allowed) {
                if (!names.empty()) names += ", ";
                names += '"';
                names += name;
                names += '"';
            }
            throw DataError(PointerStep(pointer, item.key()) + ": unknown field (allowed here: " + names + ")");
        }
    }
}

bool ReadExists(const Json& store, const std::string& pointer) {
    const auto found = store.find("exists");
    if (found == store.end()) return true;
    return Expect(*found, Json::value_t::boolean, "true or false", PointerStep(pointer, "exists")).get<bool>();
}

std::int32_t ParseSelector(const std::string& text, const std::string& pointer) {
    std::int32_t selector = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, selector);
    if (text.empty() || error != std::errc() || stop != end) {
        throw DataError(pointer + ": a selector must be a 32-bit decimal integer");
    }
    return selector;
}

void ReadStore(const Json& json, const char* name, StoreData& store, TextArena& texts) {
    const auto found = json.find(name);
    if (found == json.end()) return;
    const std::string pointer = PointerStep("", name);
    Expect(*found, Json::value_t::object, "an object", pointer);
    CheckFields(*found, {"exists", "subdomains", "domains"}, pointer);
    store.exists = ReadExists(*found, pointer);

    const auto list = found->find("subdomains");
    if (list != found->end() && list->is_null()) {
        store.hasList = false;
    } else if (list != found->end()) {
        const std::string listPointer = PointerStep(pointer, "subdomains");
        Expect(*list, Json::value_t::array, "an array of names or null", listPointer);
        store.subdomains.reserve(list->size() + 1);
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Json& entry = (*list)[i];
            Expect(entry, Json::value_t::string, "a string", PointerStep(listPointer, std::to_string(i)));
            store.subdomains.push_back(texts.Add(entry.get_ref<const std::string&>()).data());
        }
    }
    store.subdomains.push_back(nullptr);

    const auto domains = found->find("domains");
    if (domains == found->end()) return;
    const std::string domainsPointer = PointerStep(pointer, "domains");
    Expect(*domains, Json::value_t::object, "an object of domains", domainsPointer);
    for (const auto& domain : domains->items()) {
        const std::string domainPointer = PointerStep(domainsPointer, domain.key());
        Expect(domain.value(), Json::value_t::object, "an object of keys and values", domainPointer);
        const std::string_view domainName = texts.Add(domain.key());
        for (const auto& value : domain.value().items()) {
            Expect(value.value(), Json::value_t::string, "a string", PointerStep(domainPointer, value.key()));
            const std::string_view key = texts.Add(value.key());
            store.values[DomainKey{domainName, key}] = texts.Add(value.value().get_ref<const std::string&>()).data();
        }
    }
}

void ReadKiln(const Json& json, DataSet& data) {
    const auto found = json.find("kiln");
    if (found == json.end()) return;
    const std::string pointer = "/kiln";
    Expect(*found, Json::value_t::object, "an object", pointer);
    CheckFields(*found, {"exists", "payloads"}, pointer);
    data.kilnExists = ReadExists(*found, pointer);

    const auto payloads = found->find("payloads");
    if (payloads == found->end()) return;
    const std::string payloadsPointer = PointerStep(pointer, "payloads");
    Expect(*payloads, Json::value_t::object, "an object of product codes", payloadsPointer);
    for (const auto& product : payloads->items()) {
        const std::string productPointer = PointerStep(payloadsPointer, product.key());
        Expect(product.value(), Json::value_t::object, "an object of selectors", productPointer);
        const std::string_view domain = data.texts.Add(product.key());
        for (const auto& selector : product.value().items()) {
            const std::string selectorPointer = PointerStep(productPointer, selector.key());
            const std::int32_t number = ParseSelector(selector.key(), selectorPointer);
            Expect(selector.value(), Json::value_t::object, "an object of keys and values", selectorPointer);
            for (const auto& value : selector.value().items()) {
                Expect(value.value(), Json::value_t::string, "a string", PointerStep(selectorPointer, value.key()));
                const std::string_view key = data.texts.Add(value.key());
                data.payloads[PayloadKey{domain, number, key}] =
                    data.texts.Add(value.value().get_ref<const std::string&>()).data();
            }
        }
    }
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest says where and what.
std::string WithoutExceptionTag(const char* what) {
    std::string text = what;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

std::size_t Mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string_view TextArena::Add(std::string_view text) {
    const std::size_t needed = text.size() + 1;
    if (needed > left) {
        const std::size_t size = std::max(needed, kBlockSize);
        blocks.push_back(std::make_unique<char[]>(size));
        next = blocks.back().get();
        left = size;
    }
    char* start = next;
    if (!text.empty()) std::memcpy(start, text.data(), text.size());
    start[text.size()] = '\0';
    next += needed;
    left -= needed;
    return std::string_view(start, text.size());
}

std::size_t KeyHash::operator()(const DomainKey& k) const {
    return Mix(std::hash<std::string_view>()(k.domain), std::hash<std::string_view>()(k.key));
}

std::size_t KeyHash::operator()(const PayloadKey& k) const {
    const std::size_t seed = Mix(std::hash<std::string_view>()(k.domain), std::hash<std::string_view>()(k.key));
    return Mix(seed, static_cast<std::size_t>(static_cast<std::uint32_t>(k.selector)));
}

const char* StoreData::Find(std::string_view domain, std::string_view key) const {
    const auto found = values.find(DomainKey{domain, key});
    return found == values.end() ? nullptr : found->second;
}

const char* DataSet::FindPayload(std::string_view domain, std::int32_t selector, std::string_view key) const {
    const auto found = payloads.find(PayloadKey{domain, selector, key});
    return found == payloads.end() ? nullptr : found->second;
}

std::unique_ptr<DataSet> ParseDataSet(std::string_view json, const std::string& source) {
    auto data = std::make_unique<DataSet>();
    data->source = source;
    try {
        const Json parsed = Json::parse(json.begin(), json.end());
        Expect(parsed, Json::value_t::object, "an object", "");
        CheckFields(parsed, {"comment", "kiln", "master", "cache"}, "");
        if (const auto comment = parsed.find("comment"); comment != parsed.end()) {
            Expect(*comment, Json::value_t::string, "a string", "/comment");
        }
        ReadKiln(parsed, *data);
        ReadStore(parsed, "master", data->master, data->texts);
        ReadStore(parsed, "cache", data->cache, data->texts);
    } catch (const Json::parse_error& error) {
        data->error = WithoutExceptionTag(error.what());
    } catch (const DataError& error) {
        data->error = error.what();
    } catch (const std::bad_alloc&) {
        data->error = "out of memory while reading the data";
    } catch (const std::exception& error) {
        data->error = WithoutExceptionTag(error.what());
    }
    if (!data->Usable()) {
        // Nothing of a damaged data set is ever handed out; keep only what names the failure.
        auto damaged = std::make_unique<DataSet>();
        damaged->source = data->source;
        damaged->error = data->error;
        return damaged;
    }
    return data;
}

}  // namespace kiln_standin
