# Hardening of every Windows binary of the project (DLLs, programs, test programs), declared here once:
#  - stack protection (-fstack-protector-strong) on every C and C++ compile, with the canary and its failure
#    path from platform/windows/Hardening.c instead of the compiler's libssp (which would add an import and no
#    cookie the loader knows); that file also holds the load-config directory that names the canary as the
#    image's security cookie, so that the loader makes it random;
#  - NO_SEH on 32-bit: the MinGW-w64 runtime unwinds by DWARF tables, not SEH frames, and its objects carry no
#    SafeSEH table, so SafeSEH cannot be had; NO_SEH says the image registers no SEH handler at all;
#  - ASLR (DYNAMICBASE, HIGHENTROPYVA) and NX are lld's defaults for these targets;
#  - Control Flow Guard stays off (HOLLIN_GUARD_CF): with this runtime the linker's table of valid call targets
#    misses functions that the GCC-built runtime objects point at through section symbols (TLS callbacks,
#    vtable slots of the standard exceptions), and on a Windows that enforces the guard a guarded call to one of
#    them ends the host's process. tests/artifacts/check-guard-table.py measures the gap; the artifact check
#    fails an image that says GUARD_CF while the gap is not zero.
#  - CETCOMPAT stays off: cmake/README.md says why.
# hollin_harden_binaries(), called once at the end of the top-level CMakeLists.txt, links the objects of
# Hardening.c into every executable and shared library the project defines.
option(HOLLIN_GUARD_CF "Windows: build with Control Flow Guard (the artifact check fails while its table is incomplete)" OFF)

if(NOT WIN32 OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    function(hollin_harden_binaries)
    endfunction()
    return()
endif()

add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_link_options(-Wl,--no-seh)
endif()

add_library(hollin_hardening OBJECT ${CMAKE_CURRENT_LIST_DIR}/../platform/windows/Hardening.c)
# The failure path must not check a canary itself.
target_compile_options(hollin_hardening PRIVATE -fno-stack-protector)
hollin_warnings(hollin_hardening)

if(HOLLIN_GUARD_CF)
    target_compile_definitions(hollin_hardening PRIVATE HOLLIN_GUARD_CF)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-Xclang -cfguard>")
    add_link_options(-Wl,--Xlink=-guard:cf)
    # lld 14 crashes on a C++ link where libstdc++'s weak __cxa_pure_virtual stays undefined; pulling it in on
    # C links would drag libstdc++ into C programs.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        add_link_options($<$<LINK_LANGUAGE:CXX>:-Wl,--Xlink=-include:___cxa_pure_virtual>)
    else()
        add_link_options($<$<LINK_LANGUAGE:CXX>:-Wl,--Xlink=-include:__cxa_pure_virtual>)
    endif()
endif()

# Every executable and shared library defined under DIRECTORY and its subdirectories (imported ones aside).
function(hollin_binaries_in directory out)
    set(found "")
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        hollin_binaries_in(${subdirectory} below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# HOLLIN_HARDENED_BINARIES (a file): the path of each binary that the build makes, one a line, for
# tests/artifacts' check of them all.
set(HOLLIN_HARDENED_BINARIES ${CMAKE_BINARY_DIR}/hardened-binaries.txt)
function(hollin_harden_binaries)
    hollin_binaries_in(${PROJECT_SOURCE_DIR} binaries)
    set(built "")
    foreach(target IN LISTS binaries)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:hollin_hardening>)
        get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
        if(NOT excluded)
            string(APPEND built "$<TARGET_FILE:${target}>\n")
        endif()
    endforeach()
    file(GENERATE OUTPUT ${HOLLIN_HARDENED_BINARIES} CONTENT "${built}")
endfunction()
