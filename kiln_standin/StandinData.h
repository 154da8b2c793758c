// One data set of the stand-in: the KILN payload values and the two QRB stores, read from JSON and kept
// unchanged for the rest of the library's life, so that every text and list handed out stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiln_standin {

// Holds the texts of a data set, NUL-terminated, at addresses that never move.
class TextArena {
public:
    std::string_view Add(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks;
    char* next = nullptr;
    std::size_t left = 0;
};

// Looked up by views into the arena, so that a look-up with the caller's texts allocates nothing.
struct DomainKey {
    std::string_view domain;
    std::string_view key;
    bool operator==(const DomainKey& other) const { return domain == other.domain && key == other.key; }
};
struct PayloadKey {
    std::string_view domain;
    std::int32_t selector;
    std::string_view key;
    bool operator==(const PayloadKey& other) const {
        return selector == other.selector && domain == other.domain && key == other.key;
    }
};
struct KeyHash {
    std::size_t operator()(const DomainKey& k) const;
    std::size_t operator()(const PayloadKey& k) const;
};

struct StoreData {
    bool exists = true;
    std::int32_t openCode = 0;            // not 0: every open gives it (a store that exists but fails to open)
    std::int32_t listCode = 0;            // not 0: every listing of the store gives it
    bool hasList = true;                  // false: the listing succeeds with a null list
    std::vector<const char*> subdomains;  // in the order given, ended by a null pointer
    std::unordered_map<DomainKey, const char*, KeyHash> values;
    // The reads answered without a text: a code other than 0 (a failure), or 0 (success with a null text).
    std::unordered_map<DomainKey, std::int32_t, KeyHash> codes;

    const char* Find(std::string_view domain, std::string_view key) const;
    const std::int32_t* FindCode(std::string_view domain, std::string_view key) const;
};

struct DataSet {
    std::string source;  // the file, or a description of where the text came from
    std::string error;   // empty when the data set is usable
    bool kilnExists = true;
    std::int32_t kilnOpenCode = 0;  // not 0: every open of the KILN database gives it
    std::unordered_map<PayloadKey, const char*, KeyHash> payloads;
    std::unordered_map<PayloadKey, std::int32_t, KeyHash> payloadCodes;  // as StoreData::codes
    StoreData master;
    StoreData cache;
    TextArena texts;

    bool Usable() const { return error.empty(); }
    const char* FindPayload(std::string_view domain, std::int32_t selector, std::string_view key) const;
    const std::int32_t* FindPayloadCode(std::string_view domain, std::int32_t selector, std::string_view key) const;
};

// Never throws: a text that cannot be used gives a data set whose error says why, naming source.
std::unique_ptr<DataSet> ParseDataSet(std::string_view json, const std::string& source);

// `count` products made up from `seed`, the same on every platform (Generate.cpp); `qualifying` receives
// how many of them the system's enumeration returns. Throws std::bad_alloc.
std::unique_ptr<DataSet> GenerateDataSet(std::uint32_t count, std::uint64_t seed, std::uint32_t& qualifying);

}  // namespace kiln_standin
