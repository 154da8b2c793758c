// The options both benchmark programs take (hollin_bench natively, hollin_dll_bench for the shipped DLL), read
// the same way by each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hollin::bench {

struct CommonOptions {
    CommonOptions(std::string libraryPath, std::string standinPath)
        : library(std::move(libraryPath)), standin(std::move(standinPath)) {}

    std::vector<std::int32_t> sizes{100, 10000, 100000, 1000000};
    int rounds = 5;
    bool smoke = false;
    std::string library;  // the library under test
    std::string standin;  // the stand-in database library it loads
    // "library", "floor1" or "floor2": only that side's sessions, at each size as often as the rounds would
    // run them, and no table; for a profiler or an instruction count.
    std::string profile;
};

// True, with `value` set, when `argument` is `flag=value`.
inline bool TakeValue(const char* argument, const char* flag, std::string& value) {
    const std::size_t length = std::strlen(flag);
    if (std::strncmp(argument, flag, length) != 0 || argument[length] != '=') return false;
    value = argument + length + 1;
    return true;
}

// True when `argument` is one of the common options (--smoke, --sizes=, --rounds=, --library=, --standin=,
// --profile=library|floor1|floor2), which is then applied to `options`.
inline bool TakeCommonOption(const char* argument, CommonOptions& options) {
    std::string value;
    if (std::strcmp(argument, "--smoke") == 0) {
        options.smoke = true;
        options.sizes = {100};
        options.rounds = 1;
    } else if (TakeValue(argument, "--sizes", value)) {
        options.sizes.clear();
        std::stringstream list(value);
        for (std::string item; std::getline(list, item, ',');) options.sizes.push_back(std::stoi(item));
    } else if (TakeValue(argument, "--rounds", value)) {
        options.rounds = std::max(1, std::stoi(value));
    } else if (TakeValue(argument, "--library", value)) {
        options.library = value;
    } else if (TakeValue(argument, "--standin", value)) {
        options.standin = value;
    } else if (TakeValue(argument, "--profile", value) &&
               (value == "library" || value == "floor1" || value == "floor2")) {
        options.profile = value;
    } else {
        return false;
    }
    return true;
}

}  // namespace hollin::bench
