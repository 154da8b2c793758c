/*
 * Converts into the caller's own buffer; false when localtime_r fails.
 */
#include "platform/kernel.h"

namespace hollin::platform {

bool LocalTime(std::time_t when, std::tm* local) { return localtime_r(&when, local) != nullptr; }

}  // namespace hollin::platform
