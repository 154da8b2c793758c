cmake_minimum_required(VERSION 3.25)
# Builds VisualCppConsumer.c as Visual C++ would (clang for the MSVC target, lld-link, no C runtime) against the
# installed tarsel_hollin.lib, and runs it under Wine beside the installed DLL and the stand-in database library
# over the sample database: it must bind the undecorated exports and list the sample's records.
#   -DPREFIX=<installed tree> -DARCH=x64|x86 -DLLVM_BIN_DIR=... -DSOURCE=VisualCppConsumer.c
#   -DKERNEL32_DEF=VisualCppKernel32.def -DKILN_LIBRARY=<the stand-in's tarsel_kiln.dll> -DSAMPLE_DATA=products.json
#   -DEXPECTED_JSON=<the sample's records as the host prints them in JSON> -DWORK_DIR=... -DEMULATOR=a|b
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/ConsumerProgram.cmake")

# arch | llvm-dlltool machine | clang target | lld-link machine
if(ARCH STREQUAL "x64")
    set(dlltool_machine i386:x86-64)
    set(target x86_64-pc-windows-msvc)
    set(link_machine x64)
elseif(ARCH STREQUAL "x86")
    set(dlltool_machine i386)
    set(target i686-pc-windows-msvc)
    set(link_machine x86)
else()
    message(FATAL_ERROR "ARCH is ${ARCH}, not x64 or x86")
endif()

# The records the program must see, in their order.
read_expected_records()

# KERNEL32's import library from the few names the program uses: stdcall-decorated for x86, where -k binds each
# to the undecorated export; plain for x64.
file(READ "${KERNEL32_DEF}" kernel32_def)
set(kill_at -k)
if(ARCH STREQUAL "x64")
    string(REGEX REPLACE "@[0-9]+" "" kernel32_def "${kernel32_def}")
    set(kill_at "")
endif()
file(WRITE "${WORK_DIR}/kernel32.def" "${kernel32_def}")
run("making kernel32.lib" "${LLVM_BIN_DIR}/llvm-dlltool" -m ${dlltool_machine} ${kill_at} -d "${WORK_DIR}/kernel32.def"
    -l "${WORK_DIR}/kernel32.lib")

run("compiling" "${LLVM_BIN_DIR}/clang" --target=${target} -nostdlib -ffreestanding -fno-stack-protector -O2 -Wall
    -Wextra -Wpedantic -Werror -Wno-language-extension-token "-DHOLLIN_EXPECTED_RECORDS=${count}"
    "-I${PREFIX}/include" -c "${SOURCE}" -o "${WORK_DIR}/consumer.obj")
set(program "${WORK_DIR}/consumer.exe")
run("linking" "${LLVM_BIN_DIR}/lld-link" /nologo /entry:Start /nodefaultlib /subsystem:console /machine:${link_machine}
    "/out:${program}" "${WORK_DIR}/consumer.obj" "${PREFIX}/lib/tarsel_hollin.lib" "${WORK_DIR}/kernel32.lib")

# What the program imports: the three functions by their undecorated names, and the KERNEL32 functions.
run("reading the imports" "${LLVM_BIN_DIR}/llvm-readobj" --coff-imports "${program}")
string(REGEX MATCHALL "Name: [^\n]+|Symbol: [^\n]+" imports "${output}")
string(REPLACE ";" ", " shown "${imports}")
set(imported_hollin "")
set(in_hollin FALSE)
foreach(line IN LISTS imports)
    if(line MATCHES "^Name: ")
        set(in_hollin FALSE)
        if(line STREQUAL "Name: tarsel_hollin.dll")
            set(in_hollin TRUE)
        endif()
    elseif(in_hollin)
        string(REGEX REPLACE "^Symbol: ([^ ]+).*" "\\1" symbol "${line}")
        list(APPEND imported_hollin "${symbol}")
    endif()
endforeach()
list(SORT imported_hollin)
if(NOT imported_hollin STREQUAL "hollin_CloseSession;hollin_GetNext;hollin_OpenSession")
    message(FATAL_ERROR "the program imports [${imported_hollin}] from tarsel_hollin.dll, expected the three "
                        "undecorated names; its imports: ${shown}")
endif()

# Beside the program, as a host ships them; the database library is then found by its bare name.
place_beside_programs()
expect_sample_records("${program}" "the Visual C++-style program")
message(STATUS "${ARCH}: linked against tarsel_hollin.lib, imports ${shown}; saw the ${count} records")
