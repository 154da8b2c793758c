cmake_minimum_required(VERSION 3.25)
# Builds a C program with the flags that the installed pkg-config file gives, and runs it.
#   -DPREFIX=... -DLIBDIR=lib -DPKG_CONFIG=... -DVERSION=... -DC_COMPILER=... -DC_FLAGS=... -DSOURCE=main.c
#   -DWORK_DIR=... -DOBJDUMP=...
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
unset(ENV{PKG_CONFIG_LIBDIR})

execute_process(COMMAND "${PKG_CONFIG}" --modversion tarsel_hollin RESULT_VARIABLE rc OUTPUT_VARIABLE version
                ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config --modversion tarsel_hollin gave [${version}] (${err}), expected ${VERSION}")
endif()
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs tarsel_hollin RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs tarsel_hollin failed: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")

set(program "${WORK_DIR}/consumer")
execute_process(COMMAND "${C_COMPILER}" ${c_flags} "${SOURCE}" ${flags} -o "${program}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compiling with [${flags}] failed:\n${out}")
endif()

# Linked by the SONAME, so that the program keeps working across compatible updates of the library.
execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE dump)
if(NOT dump MATCHES "NEEDED +libtarsel_hollin\\.so\\.[0-9]+\n")
    message(FATAL_ERROR "the program does not depend on libtarsel_hollin.so.<major>:\n${dump}")
endif()

set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
execute_process(COMMAND "${program}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "0 products\n")
    message(FATAL_ERROR "the program exited with ${rc}, printing [${out}], errors [${err}]")
endif()
message(STATUS "pkg-config flags [${flags}]: ${out}")
