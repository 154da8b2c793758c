# Cross-compiles for 32-bit Windows (cmake/mingw-common.cmake), and runs the results under 32-bit Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HOLLIN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
hollin_wine_binary(HOLLIN_WINE_BINARY x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
