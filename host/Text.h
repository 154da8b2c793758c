// Texts from the database for a terminal: one value stays on one line and no byte of it acts as a control.
#pragma once

#include <string>

namespace hollin::host {

// A byte below 0x20, DEL, a byte that is not part of valid UTF-8 and the two bytes of a C1 control
// (U+0080 to U+009F) each become \xHH (lower-case hex); valid UTF-8 otherwise stays as it is, so that
// names in any script show. A backslash is doubled where it could be read as the start of an escape:
// before another backslash, an "x", a double quote, a byte that is escaped or anything not printable
// ASCII, and at the end; elsewhere (most of a Windows path) it stands alone. So "\\" reads as one
// backslash, "\xHH" as that byte, and a backslash before anything else as itself: a literal "\x0a" shows
// as "\\x0a" and a line break as "\x0a".
std::string Escaped(const std::string& text);

// The same in double quotes, a double quote inside escaped as \".
std::string Quoted(const std::string& text);

}  // namespace hollin::host
