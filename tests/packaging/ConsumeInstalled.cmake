cmake_minimum_required(VERSION 3.25)
# Configures, builds and runs the example consumer against an installed tree, as an updater's build would.
#   -DPREFIX=... -DPACKAGE_DIR=... -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=...
#   -DBUILD_TYPE=... -DC_FLAGS=...   and natively -DC_COMPILER=..., cross -DTOOLCHAIN_FILE=... -DEMULATOR=a|b
file(REMOVE_RECURSE "${BINARY_DIR}")
set(configure_args -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_C_FLAGS=${C_FLAGS}")
if(TOOLCHAIN_FILE)
    # The cross toolchain confines package searches to the MinGW root, so CMAKE_PREFIX_PATH would be looked
    # for under it: name the package's folder itself.
    list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}" "-Dtarsel_hollin_DIR=${PACKAGE_DIR}")
else()
    list(APPEND configure_args "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
endif()

foreach(step configure build)
    if(step STREQUAL "configure")
        set(command "${CMAKE_COMMAND}" ${configure_args})
    else()
        set(command "${CMAKE_COMMAND}" --build "${BINARY_DIR}")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the consumer's ${step} failed:\n${out}")
    endif()
endforeach()

# The package must have been found in the installed tree, not elsewhere.
file(STRINGS "${BINARY_DIR}/CMakeCache.txt" found_dir REGEX "^tarsel_hollin_DIR:")
string(REGEX REPLACE "^[^=]*=" "" found_dir "${found_dir}")
file(REAL_PATH "${found_dir}" found_dir)
file(REAL_PATH "${PACKAGE_DIR}" package_dir)
if(NOT found_dir STREQUAL package_dir)
    message(FATAL_ERROR "the consumer found tarsel_hollin in ${found_dir}, not in ${package_dir}")
endif()

set(program "${BINARY_DIR}/hollin_consumer")
if(TOOLCHAIN_FILE)
    string(APPEND program ".exe")
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
# No database library in reach: the session opens with no products.
execute_process(COMMAND ${emulator} "${program}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "0 products\n")
    message(FATAL_ERROR "the consumer exited with ${rc}, printing [${out}], errors [${err}]")
endif()
message(STATUS "consumer: ${out}")
