#include "kiln_standin/StandinData.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>

#include "kiln_standin/KilnStandinControl.h"

namespace kiln_standin {

namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

using Json = nlohmann::json;

// A problem in the data, with where it is as a JSON pointer ("/master/domains/X/Y"). The message is kept
// whole: a key may hold a NUL, at which what() would end.
class DataError : public std::runtime_error {
public:
    explicit DataError(const std::string& text) : std::runtime_error(text), message(text) {}
    const std::string& Message() const { return message; }

private:
    std::string message;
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

// A result code that a store's open or listing gives instead of its work: a 32-bit integer other than 0,
// or 0 (the default) for none.
constexpr std::int64_t kMinCode = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxCode = std::numeric_limits<std::int32_t>::max();

std::int32_t ReadCode(const Json& store, const char* field, const std::string& pointer) {
    const auto found = store.find(field);
    if (found == store.end()) return 0;
    const std::string fieldPointer = PointerStep(pointer, field);
    if (!found->is_number_integer()) {
        throw DataError(fieldPointer + ": expected a result code (a 32-bit integer), found " + found->type_name());
    }
    // Unsigned first: a number above the signed 64-bit range would wrap when read as signed.
    const bool fits = found->is_number_unsigned()
                          ? found->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxCode)
                          : found->get<std::int64_t>() >= kMinCode && found->get<std::int64_t>() <= kMaxCode;
    if (!fits) throw DataError(fieldPointer + ": a result code must be a 32-bit integer");
    const auto value = found->get<std::int64_t>();
    return static_cast<std::int32_t>(value);
}

// The bytes a text of the data stands for. In the default encoding the text is the UTF-8 string itself; with
// "encoding": "bytes" each character is one byte (U+0000 to U+00FF), so that a data file, which JSON keeps in
// UTF-8, can hold any byte sequence exactly.
class TextDecoder {
public:
    bool bytes = false;

    std::string operator()(const std::string& text, const std::string& pointer) const {
        if (!bytes) return text;
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            if (lead < 0x80) {
                out += static_cast<char>(lead);
                ++i;
            } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
                // The UTF-8 parser has checked the sequence: the second byte carries the low six bits.
                out += static_cast<char>(((lead & 0x03U) << 6U) | (static_cast<unsigned char>(text[i + 1]) & 0x3FU));
                i += 2;
            } else {
                throw DataError(pointer + ": a character above U+00FF in a text of the \"bytes\" encoding");
            }
        }
        return out;
    }
};

std::int32_t ParseSelector(const std::string& text, const std::string& pointer) {
    std::int32_t selector = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, selector);
    if (text.empty() || error != std::errc() || stop != end) {
        throw DataError(pointer + ": a selector must be a 32-bit decimal integer");
    }
    return selector;
}

// A value of the data: a string (the text the read hands out), null (the read succeeds with a null text) or
// {"code": N} (the read gives N, N not 0, and no text). True for a string, in `text`; false with `code`.
bool ReadValue(const Json& value, const std::string& pointer, const TextDecoder& decode, std::string& text,
               std::int32_t& code) {
    if (value.is_string()) {
        text = decode(value.get_ref<const std::string&>(), pointer);
        return true;
    }
    if (value.is_null()) {
        code = 0;
        return false;
    }
    Expect(value, Json::value_t::object, "a string, null or {\"code\": N}", pointer);
    CheckFields(value, {"code"}, pointer);
    code = ReadCode(value, "code", pointer);
    if (code == 0) throw DataError(PointerStep(pointer, "code") + ": a failing read needs a code other than 0");
    return false;
}

void ReadStore(const Json& json, const char* name, StoreData& store, TextArena& texts, const TextDecoder& decode) {
    const auto found = json.find(name);
    if (found == json.end()) return;
    const std::string pointer = PointerStep("", name);
    Expect(*found, Json::value_t::object, "an object", pointer);
    CheckFields(*found, {"exists", "openCode", "listCode", "subdomains", "domains"}, pointer);
    store.exists = ReadExists(*found, pointer);
    store.openCode = ReadCode(*found, "openCode", pointer);
    store.listCode = ReadCode(*found, "listCode", pointer);

    const auto list = found->find("subdomains");
    if (list != found->end() && list->is_null()) {
        store.hasList = false;
    } else if (list != found->end()) {
        const std::string listPointer = PointerStep(pointer, "subdomains");
        Expect(*list, Json::value_t::array, "an array of names or null", listPointer);
        store.subdomains.reserve(list->size() + 1);
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Json& entry = (*list)[i];
            const std::string entryPointer = PointerStep(listPointer, std::to_string(i));
            Expect(entry, Json::value_t::string, "a string", entryPointer);
            store.subdomains.push_back(texts.Add(decode(entry.get_ref<const std::string&>(), entryPointer)).data());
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
        const std::string_view domainName = texts.Add(decode(domain.key(), domainPointer));
        for (const auto& value : domain.value().items()) {
            const std::string valuePointer = PointerStep(domainPointer, value.key());
            const std::string_view key = texts.Add(decode(value.key(), valuePointer));
            std::string text;
            std::int32_t code = 0;
            if (ReadValue(value.value(), valuePointer, decode, text, code)) {
                store.values[DomainKey{domainName, key}] = texts.Add(text).data();
            } else {
                store.codes[DomainKey{domainName, key}] = code;
            }
        }
    }
}

void ReadKiln(const Json& json, DataSet& data, const TextDecoder& decode) {
    const auto found = json.find("kiln");
    if (found == json.end()) return;
    const std::string pointer = "/kiln";
    Expect(*found, Json::value_t::object, "an object", pointer);
    CheckFields(*found, {"exists", "openCode", "payloads"}, pointer);
    data.kilnExists = ReadExists(*found, pointer);
    data.kilnOpenCode = ReadCode(*found, "openCode", pointer);

    const auto payloads = found->find("payloads");
    if (payloads == found->end()) return;
    const std::string payloadsPointer = PointerStep(pointer, "payloads");
    Expect(*payloads, Json::value_t::object, "an object of product codes", payloadsPointer);
    for (const auto& product : payloads->items()) {
        const std::string productPointer = PointerStep(payloadsPointer, product.key());
        Expect(product.value(), Json::value_t::object, "an object of selectors", productPointer);
        const std::string_view domain = data.texts.Add(decode(product.key(), productPointer));
        std::map<std::int32_t, std::string> selectors;  // each selector once, however it is written
        for (const auto& selector : product.value().items()) {
            const std::string selectorPointer = PointerStep(productPointer, selector.key());
            const std::int32_t number = ParseSelector(selector.key(), selectorPointer);
            if (const auto [first, added] = selectors.emplace(number, selector.key()); !added) {
                throw DataError(productPointer + ": selector " + std::to_string(number) + " is written twice, as \"" +
                                first->second + "\" and as \"" + selector.key() + "\"");
            }
            Expect(selector.value(), Json::value_t::object, "an object of keys and values", selectorPointer);
            for (const auto& value : selector.value().items()) {
                const std::string valuePointer = PointerStep(selectorPointer, value.key());
                const std::string_view key = data.texts.Add(decode(value.key(), valuePointer));
                std::string text;
                std::int32_t code = 0;
                if (ReadValue(value.value(), valuePointer, decode, text, code)) {
                    data.payloads[PayloadKey{domain, number, key}] = data.texts.Add(text).data();
                } else {
                    data.payloadCodes[PayloadKey{domain, number, key}] = code;
                }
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

// Hands the parser one byte after another and keeps how far it has read, so that the checks below can say
// where in the text they are.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* start, const char** furthest) : at(start), reached(furthest) {}
    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        *reached = ++at;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }

private:
    const char* at;
    const char** reached;
};

// The first pass over the text, before any of it is built up: its syntax, its nesting depth and the keys of
// each object. Stops at the first problem, so that memory never grows beyond the text, the open arrays and
// objects, and the keys of the open objects.
class JsonChecker final : public nlohmann::json_sax<Json> {
public:
    explicit JsonChecker(std::string_view json) : text(json), reached(json.data()) {}

    // The message of the first problem; empty when the text passed.
    std::string Check() {
        const CountingIterator begin(text.data(), &reached);
        const CountingIterator end(text.data() + text.size(), &reached);
        Json::sax_parse(begin, end, this);
        return error;
    }

    bool null() override { return Value(); }
    bool boolean(bool /*value*/) override { return Value(); }
    bool number_integer(number_integer_t /*value*/) override { return Value(); }
    bool number_unsigned(number_unsigned_t /*value*/) override { return Value(); }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return Value(); }
    bool string(string_t& /*value*/) override { return Value(); }
    bool binary(binary_t& /*value*/) override { return Value(); }
    bool start_object(std::size_t /*elements*/) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t /*elements*/) override { return Open(false); }
    bool end_array() override { return Close(); }

    bool key(string_t& name) override {
        Level& object = open.back();
        if (!object.keys.insert(name).second) {
            error = Where(Pointer()) + ": duplicate key \"" + name + "\" at " + Place();
            return false;
        }
        object.step = name;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                     const nlohmann::detail::exception& problem) override {
        error = WithoutExceptionTag(problem.what());
        return false;
    }

private:
    struct Level {
        bool object = false;
        std::size_t elements = 0;  // of an array: how many have begun
        std::string step;          // the key, or the index, of the value being read
        std::unordered_set<std::string> keys;
    };

    // A value begins: in an array, it is the next element.
    void Begin() {
        if (!open.empty() && !open.back().object) open.back().step = std::to_string(open.back().elements++);
    }
    bool Value() {
        Begin();
        return true;
    }
    bool Open(bool object) {
        Begin();
        if (open.size() >= KILN_STANDIN_MAX_NESTING) {
            error = "nesting too deep at " + Place() + ": more than " + std::to_string(KILN_STANDIN_MAX_NESTING) +
                    " arrays and objects inside one another";
            return false;
        }
        open.emplace_back().object = object;
        return true;
    }
    bool Close() {
        open.pop_back();
        return true;
    }

    // The JSON pointer of the innermost open array or object.
    std::string Pointer() const {
        std::string pointer;
        for (std::size_t i = 0; i + 1 < open.size(); ++i) pointer = PointerStep(pointer, open[i].step);
        return pointer;
    }

    // The last byte read, as nlohmann's messages name places: lines and columns counted from 1.
    std::string Place() const {
        const auto read = static_cast<std::size_t>(reached - text.data());
        const std::string_view before = text.substr(0, read);
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t lineStart = before.rfind('\n');
        const std::size_t column = lineStart == std::string_view::npos ? read : read - lineStart - 1;
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    std::string_view text;
    const char* reached;
    std::vector<Level> open;
    std::string error;
};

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

const std::int32_t* StoreData::FindCode(std::string_view domain, std::string_view key) const {
    const auto found = codes.find(DomainKey{domain, key});
    return found == codes.end() ? nullptr : &found->second;
}

const std::int32_t* DataSet::FindPayloadCode(std::string_view domain, std::int32_t selector,
                                             std::string_view key) const {
    const auto found = payloadCodes.find(PayloadKey{domain, selector, key});
    return found == payloadCodes.end() ? nullptr : &found->second;
}

const char* DataSet::FindPayload(std::string_view domain, std::int32_t selector, std::string_view key) const {
    const auto found = payloads.find(PayloadKey{domain, selector, key});
    return found == payloads.end() ? nullptr : found->second;
}

std::unique_ptr<DataSet> ParseDataSet(std::string_view json, const std::string& source) {
    auto data = std::make_unique<DataSet>();
    data->source = source;
    try {
        // Checked as JSON first, so that a text too deep to build up is refused before it is.
        if (std::string problem = JsonChecker(json).Check(); !problem.empty()) throw DataError(problem);
        const Json parsed = Json::parse(json.begin(), json.end());
        Expect(parsed, Json::value_t::object, "an object", "");
        CheckFields(parsed, {"comment", "encoding", "kiln", "master", "cache"}, "");
        if (const auto comment = parsed.find("comment"); comment != parsed.end()) {
            Expect(*comment, Json::value_t::string, "a string", "/comment");
        }
        TextDecoder decode;
        if (const auto encoding = parsed.find("encoding"); encoding != parsed.end()) {
            const auto& name =
                Expect(*encoding, Json::value_t::string, "a string", "/encoding").get_ref<const std::string&>();
            if (name != "utf-8" && name != "bytes") throw DataError("/encoding: expected \"utf-8\" or \"bytes\"");
            decode.bytes = name == "bytes";
        }
        ReadKiln(parsed, *data, decode);
        ReadStore(parsed, "master", data->master, data->texts, decode);
        ReadStore(parsed, "cache", data->cache, data->texts, decode);
    } catch (const Json::parse_error& error) {
        data->error = WithoutExceptionTag(error.what());
    } catch (const DataError& error) {
        data->error = error.Message();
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
