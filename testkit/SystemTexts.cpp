#include "testkit/SystemTexts.h"

#include <algorithm>

namespace hollin::testkit {

namespace {

// The path as the dynamic loader names it: the system's callers may separate with backslashes, and put
// "\\?\" before a path that is to be taken as written.
[[maybe_unused]] std::string LoaderPath(std::string path) {
    if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

// The texts are what differs: Windows gives a fixed text per error code, the dynamic loader names the path.
#if defined(_WIN32)
std::string NotLoadedText(const std::string&) { return "Module not found."; }

std::string NoSymbolText(const std::string&, const std::string&) { return "Procedure not found."; }
#else
std::string NotLoadedText(const std::string& lastPath) {
    return LoaderPath(lastPath) + ": cannot open shared object file: No such file or directory";
}

std::string NoSymbolText(const std::string& path, const std::string& symbol) {
    return LoaderPath(path) + ": undefined symbol: " + symbol;
}
#endif

}  // namespace hollin::testkit
