// The owner of a kernel handle (a thread, an event, a snapshot) for the Windows sources, beside UniqueModule
// (platform/Module.h): the handle is closed with CloseHandle when the object goes, on every path.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/kernel.h"

namespace hollin::platform {

struct CloseHandleDeleter {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
// Null is no handle. A call that reports failure with INVALID_HANDLE_VALUE (a snapshot) is checked before its
// handle is owned.
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, CloseHandleDeleter>;

}  // namespace hollin::platform
