# Cross-compiles for 64-bit Windows (cmake/mingw-common.cmake), and runs the results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HOLLIN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
hollin_wine_binary(HOLLIN_WINE_BINARY x64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
