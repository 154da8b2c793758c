// The loader's messages, as a test provoked them, whole and without the time-stamp prefix.
#pragma once

#include "support/LogCapture.h"

namespace hollin::testkit {

using LoaderLog = LogCapture;

}  // namespace hollin::testkit
