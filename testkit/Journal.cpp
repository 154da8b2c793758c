/*
 * Cuts journal lines by plain text search, with no parser and no state.
 */
#include "testkit/Journal.h"

namespace hollin::testkit {

// A line without a parenthesis comes back whole, since substr then gets npos as its length.
std::string CallName(const std::string& line) { return line.substr(0, line.find('(')); }

std::vector<std::string> Calls(const std::vector<std::string>& journal) {
    std::vector<std::string> names;
    names.reserve(journal.size());
    for (const std::string& line : journal) names.push_back(CallName(line));
    return names;
}

std::string HandedOut(const std::string& line) {
    const std::size_t arrow = line.rfind("-> ");
    return arrow == std::string::npos ? std::string() : line.substr(arrow + 3);
}

}  // namespace hollin::testkit
