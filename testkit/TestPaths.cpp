#include "testkit/TestPaths.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hollin::testkit {

std::string KilnStandinDirectory() { return HOLLIN_KILN_STANDIN_DIR; }

std::string SampleDatabasePath() { return HOLLIN_SAMPLE_DATABASE; }

std::string SampleDatabaseText() {
    // Binary mode keeps the line ends as stored.
    std::ifstream file(SampleDatabasePath(), std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + SampleDatabasePath());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace hollin::testkit
