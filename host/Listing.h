// What the host does with the three functions, wherever they come from: one enumeration, copied out, and
// the two ways of printing it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/Explanation.h"
#include "tarsel_hollin.h"

namespace hollin::host {

struct HollinFunctions {
    unsigned char (*openSession)(const char* searchDirectory, const char* codeKeyName);
    unsigned char (*getNext)(UpdateRecord* record);
    unsigned char (*closeSession)();
};

// Opens a session (a null argument stays null), takes every record, calls `beforeClose` with the session
// still open, closes the session. Null, with the reason in `error`, when the session does not open or does
// not close (the library then failed inside, and the records may be incomplete).
std::optional<std::vector<ListedRecord>> ListProducts(const HollinFunctions& functions, const char* searchDirectory,
                                                      const char* codeKey, const std::function<void()>& beforeClose,
                                                      std::string& error);

// An aligned table for people, then a line with the count. Null updater versions show as "(none)". Every
// text is escaped (host/Text.h), so that a record is one row and no byte of it acts on the terminal.
std::string TableText(const std::vector<ListedRecord>& products);

// One JSON array of objects with the record's field names; null where the updater version is null.
std::string JsonText(const std::vector<ListedRecord>& products);

}  // namespace hollin::host
