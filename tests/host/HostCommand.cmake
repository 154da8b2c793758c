# Shared by the scripts that run the host program (RunHost.cmake, RoundTrip.cmake): `command` starts as the
# emulator's words (EMULATOR, separated by "|") and the program; as_windows_path gives, with WINDOWS_PATHS, the
# Windows path Wine maps an absolute Linux path to ("Z:\...").
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/Wine.cmake")
function(as_windows_path out value)
    if(WINDOWS_PATHS AND value MATCHES "^/")
        hollin_windows_path(value "${value}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(command)
if(EMULATOR)
    string(REPLACE "|" ";" command "${EMULATOR}")
endif()
list(APPEND command "${PROGRAM}")
