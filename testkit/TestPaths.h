// Where the tests' inputs are, in the form the system's callers pass paths (native paths natively, Windows
// paths under Wine).
#pragma once

#include <string>

namespace hollin::testkit {

// The build-tree directory that holds the stand-in database library.
std::string KilnStandinDirectory();

// examples/sample-db/products.json: its path, and its text (std::runtime_error when it cannot be read).
std::string SampleDatabasePath();
std::string SampleDatabaseText();

}  // namespace hollin::testkit
