// The process the tools and tests run in: its id, its environment and where its program lies.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/kernel.h"

namespace hollin::platform {

// The separator of this system's paths, as its callers write them: '\\' on Windows, '/' elsewhere.
extern const char kPathSeparator;

// This process's id, as the library's log lines show it.
inline long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// The value of the process's environment variable `name` (UTF-8), empty when it is not set. On Windows the
// process's own block, which libraries write (the stand-in database library counts its loads there) and the
// C runtime's getenv does not read back.
std::string EnvironmentValue(const char* name);
// Sets the variable `name` to `value` in the same block; an empty value removes it.
void SetEnvironmentValue(const char* name, const std::string& value);

// `relative` (with this system's separators) taken from the folder of this program's executable; `relative`
// as it is when the system cannot say where the program is. UTF-8.
std::string FromProgramFolder(const std::string& relative);

// Runs `job` on a new thread with a stack of `stackBytes` (on Windows its reservation, the most it may grow
// to), as hosts run work on small threads, and waits for it to end. False when no such thread could start.
bool RunOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& job);

}  // namespace hollin::platform
