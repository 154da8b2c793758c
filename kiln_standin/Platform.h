// What the stand-in needs of the system, one file for each (PlatformWindows.cpp, PlatformPosix.cpp, chosen
// by CMake). Paths and texts are UTF-8 inside the stand-in; on Windows they pass the system as UTF-16.
#pragma once

#include <cstdio>
#include <string>

namespace kiln_standin {

// The process environment's variable `name`, empty when it is not set. On Windows the process's own block,
// which outlives the library and which every module of the process sees.
std::string Variable(const char* name);
void SetVariable(const char* name, const std::string& value);
// The file this library was loaded from, or empty.
std::string LibraryPath();
// The file at `path` opened for reading in binary, or null with errno set.
std::FILE* OpenForReading(const std::string& path);

}  // namespace kiln_standin
