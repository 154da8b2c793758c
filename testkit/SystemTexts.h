// The system's texts for a library that did not load and for an export that is missing, as the system's
// messages carry them: this is where they differ per platform.
#pragma once

#include <string>

namespace hollin::testkit {

// No attempt loaded a library, the last attempt being `lastPath` (a path as the system's callers form it):
// natively the dynamic loader's reason for that path, on Windows the text of error 126.
std::string NotLoadedText(const std::string& lastPath);

// A library loaded from `path` lacks `symbol`: natively the dynamic loader's reason, on Windows the text of
// error 127.
std::string NoSymbolText(const std::string& path, const std::string& symbol);

}  // namespace hollin::testkit
