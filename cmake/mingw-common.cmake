set(CMAKE_C_COMPILER ${HOLLIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HOLLIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HOLLIN_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${HOLLIN_MINGW_PREFIX}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${HOLLIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything we build for Windows must load with nothing beside it: no MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${HOLLIN_WINE_BINARY})
