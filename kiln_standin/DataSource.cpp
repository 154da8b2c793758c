// Where the stand-in's data is read from by default, reading it, and the load and unload counters.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kiln_standin/KilnStandinControl.h"
#include "kiln_standin/Platform.h"
#include "kiln_standin/Standin.h"

namespace kiln_standin {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string DefaultDataPath() {
    std::string path = Variable(KILN_STANDIN_DATA_VARIABLE);
    if (!path.empty()) return path;
    path = LibraryPath();
    const auto slash = path.find_last_of("/\\");
    const char separator = slash != std::string::npos ? path[slash] : '/';
    path.erase(slash != std::string::npos ? slash : 0);
    if (!path.empty()) path += separator;
    return path + KILN_STANDIN_DATA_FILE_NAME;
}

std::string ReadDataFile(const std::string& path, std::string& error) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
    if (!file) {
        error = std::string("cannot open the data file: ") + (errno != 0 ? std::strerror(errno) : "unknown reason");
        return {};
    }
    // Read straight into the text, a block at a time: a block on the stack would not fit the small stacks
    // of the threads that some hosts run their updaters on.
    constexpr std::size_t kBlock = std::size_t{64} * 1024;
    std::string text;
    std::size_t got = 0;
    do {
        const std::size_t start = text.size();
        text.resize(start + kBlock);
        got = std::fread(&text[start], 1, kBlock, file.get());
        text.resize(start + got);
    } while (got == kBlock);
    if (std::ferror(file.get())) {
        error = "cannot read the data file";
        return {};
    }
    return text;
}

void CountLoadOrUnload(const char* variable) {
    const long count = std::strtol(Variable(variable).c_str(), nullptr, 10) + 1;
    SetVariable(variable, std::to_string(count));
}

}  // namespace kiln_standin
