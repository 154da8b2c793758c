// Reading the stand-in's journal (kiln_standin/README.md): one line a call, `name(arguments) = code`, and
// ` -> output` when the call wrote its output, e.g. "kilnOpenSession() = 0 -> 1001".
#pragma once

#include <string>
#include <vector>

namespace hollin::testkit {

// The name of the entry point of a journal line, e.g. "kilnOpenSession".
std::string CallName(const std::string& line);
// The names of the entry points of each line, in order.
std::vector<std::string> Calls(const std::vector<std::string>& journal);
// What the call handed out, as the line shows it after the last "-> " ("1001" for an open, "null"); empty
// when it wrote no output. Meant for handles and counts: a quoted text that itself holds "-> " is cut there.
std::string HandedOut(const std::string& line);

}  // namespace hollin::testkit
