/*
 * Converts a time to local calendar fields, returning false on failure.
 */
#include "platform/kernel.h"

namespace hollin::platform {

bool LocalTime(std::time_t when, std::tm* local) { return localtime_s(local, &when) == 0; }

}  // namespace hollin::platform
