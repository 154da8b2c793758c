// The Windows kernel calls that the system relies on. On Windows these are the system's own; elsewhere the
// project supplies the same calls, with the contracts the loader relies on, over the POSIX loader.
#pragma once

#include <ctime>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/posix/KernelStandin.h"
#endif

namespace hollin::platform {

// Local calendar time of `when`, safe against other threads of the host using the C library's clock calls.
bool LocalTime(std::time_t when, std::tm* local);

}  // namespace hollin::platform
