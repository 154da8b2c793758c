// The product folder cut against the model's: any bytes, NULs and high bytes included, give the text
// before the second-to-last backslash, or the whole text when it has fewer than two.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/Enumeration.h"
#include "session/SessionState.h"
#include "testkit/EligibilityModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string folder = hollin::ProductFolder(path);
    const std::string expected = hollin::testkit::FolderOfConfigPath(path);
    if (folder != expected) {
        std::fprintf(stderr, "folder of a %zu-byte path: %zu bytes, the model says %zu\n", size, folder.size(),
                     expected.size());
        std::abort();
    }
    return 0;
}
