# The Windows builds: clang 14 for HOLLIN_MINGW_TRIPLE with CodeView debug information, linked by lld, which
# writes each DLL's and program's PDB beside it; the C and C++ runtimes are the MinGW-w64 GCC 12 ones (posix
# threads), linked statically. Tests run under Wine.
set(HOLLIN_MINGW_PREFIX ${HOLLIN_MINGW_TRIPLE})
# The GCC runtime's folder (Debian's /usr/lib/gcc/<triple>/<version>-posix), asked of the posix-threads GCC
# driver that owns it rather than spelled here: its libgcc.a lives there.
string(REPLACE "_" "-" hollin_mingw_package_arch ${HOLLIN_MINGW_TRIPLE})
string(REGEX REPLACE "-w64-mingw32$" "" hollin_mingw_package_arch ${hollin_mingw_package_arch})
set(hollin_mingw_package g++-mingw-w64-${hollin_mingw_package_arch}-posix)
find_program(HOLLIN_MINGW_GCC ${HOLLIN_MINGW_TRIPLE}-gcc-posix)
if(NOT HOLLIN_MINGW_GCC)
    message(FATAL_ERROR "${HOLLIN_MINGW_TRIPLE}-gcc-posix not found: the Windows builds link the MinGW-w64 GCC "
                        "runtime with posix threads (apt-get install ${hollin_mingw_package}, or ./dev setup)")
endif()
execute_process(COMMAND ${HOLLIN_MINGW_GCC} -print-libgcc-file-name OUTPUT_VARIABLE hollin_mingw_libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE hollin_mingw_rc)
get_filename_component(HOLLIN_MINGW_GCC_DIR "${hollin_mingw_libgcc}" DIRECTORY)
if(NOT hollin_mingw_rc EQUAL 0 OR NOT EXISTS ${HOLLIN_MINGW_GCC_DIR}/libstdc++.a
   OR NOT IS_DIRECTORY ${HOLLIN_MINGW_GCC_DIR}/include/c++)
    message(FATAL_ERROR "${HOLLIN_MINGW_GCC} names [${HOLLIN_MINGW_GCC_DIR}] for its runtime, which has no libstdc++.a "
                        "or C++ headers: apt-get install ${hollin_mingw_package}")
endif()

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${HOLLIN_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${HOLLIN_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${HOLLIN_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${HOLLIN_MINGW_PREFIX}-objdump)
set(CMAKE_AR ${HOLLIN_MINGW_PREFIX}-ar)
set(CMAKE_RANLIB ${HOLLIN_MINGW_PREFIX}-ranlib)
set(CMAKE_STRIP ${HOLLIN_MINGW_PREFIX}-strip)
set(CMAKE_FIND_ROOT_PATH /usr/${HOLLIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# clang does not take Debian's "12-posix" folder for a GCC installation: its C++ headers, its start-up
# objects and its libraries are named here. The C++ headers come before the C library's, as with GCC.
set(hollin_cxx_headers "-isystem ${HOLLIN_MINGW_GCC_DIR}/include/c++")
string(APPEND hollin_cxx_headers " -isystem ${HOLLIN_MINGW_GCC_DIR}/include/c++/${HOLLIN_MINGW_TRIPLE}")
string(APPEND hollin_cxx_headers " -isystem ${HOLLIN_MINGW_GCC_DIR}/include/c++/backward")
set(CMAKE_C_FLAGS_INIT "-gcodeview")
set(CMAKE_CXX_FLAGS_INIT "-gcodeview ${hollin_cxx_headers}")

# Everything we build for Windows must load with nothing beside it: no MinGW runtime DLLs. -lpthread as GCC's
# driver adds it (lld takes archives in any order). --pdb= writes <output>.pdb beside each DLL and program.
# The compile options reach the link line too, where clang would warn of those it does not use there.
set(hollin_link "-fuse-ld=lld -B${HOLLIN_MINGW_GCC_DIR} -L${HOLLIN_MINGW_GCC_DIR} -static-libgcc -static-libstdc++ -static")
string(APPEND hollin_link " -lpthread -Wl,--pdb= -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${hollin_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${hollin_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${hollin_link}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${HOLLIN_WINE_BINARY})
