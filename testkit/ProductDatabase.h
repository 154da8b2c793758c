// A product database as the stand-in database library serves it, and what a test arranges on top of it:
// forced results of entry points. Tests build one, hand its JSON form to the stand-in, and give the same
// value to the eligibility model, so that the expectation follows from the data actually served.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hollin::testkit {

using DomainValues = std::map<std::string, std::string>;  // key -> value

struct StoreContents {
    bool exists = true;
    // The listing in the order served, duplicates kept; nullopt: the listing succeeds with a null list.
    std::optional<std::vector<std::string>> subdomains = std::vector<std::string>{};
    std::map<std::string, DomainValues> domains;
};

struct ProductDatabase {
    bool kilnExists = true;
    // product code -> selector -> key -> value
    std::map<std::string, std::map<std::int32_t, DomainValues>> payloads;
    StoreContents master;
    StoreContents cache;
};

// The stand-in's data format (kiln_standin/README.md). Every text must be UTF-8, as JSON texts are.
std::string ToStandinJson(const ProductDatabase& database);
// Reads that format back; throws std::runtime_error for what the stand-in would not accept either.
ProductDatabase FromStandinJson(const std::string& text);

// kilnStandinForce: from the fromCall-th call on, the entry point gives `code` and does nothing else.
struct ForcedResult {
    std::string entryPoint;
    std::int32_t code = 0;
    bool nullOutput = false;
    std::int32_t fromCall = 1;
};

// "kilnGetPayloadData gives 8 from call 3", "... succeeds without output from call 1".
std::string Describe(const ForcedResult& forced);

}  // namespace hollin::testkit
