cmake_minimum_required(VERSION 3.25)
# Builds VisualCppConsumer.c (which declares nothing of the library itself) for 32-bit Windows with stdcall as the compiler's default, twice, against the installed
# header and each installed import library, and runs each under Wine beside the installed DLL and the stand-in
# database library over the sample database: both must link (the header names the functions' convention) and
# list the sample's records.
#  - as Visual C++ builds it: clang-cl /Gz for the MSVC target, lld-link, tarsel_hollin.lib;
#  - as MinGW-w64 builds it: clang -mrtd for the MinGW target, lld, libtarsel_hollin.dll.a and the runtime's
#    libkernel32.a.
# Neither links a C runtime.
#   -DPREFIX=<installed tree> -DLLVM_BIN_DIR=... -DSOURCE=VisualCppConsumer.c -DKERNEL32_DEF=VisualCppKernel32.def
#   -DMINGW_LIBRARY_DIR=/usr/i686-w64-mingw32/lib -DKILN_LIBRARY=<the stand-in's tarsel_kiln.dll>
#   -DSAMPLE_DATA=products.json -DEXPECTED_JSON=<the sample's records in JSON> -DWORK_DIR=... -DEMULATOR=a|b
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/ConsumerProgram.cmake")

read_expected_records()

run("making kernel32.lib" "${LLVM_BIN_DIR}/llvm-dlltool" -m i386 -k -d "${KERNEL32_DEF}" -l "${WORK_DIR}/kernel32.lib")

set(warnings -Wall -Wextra -Wpedantic -Werror -Wno-language-extension-token)
# clang-cl's -Wall is clang's -Weverything: /W4 is what a Visual C++ build asks for.
set(visualcpp_warnings /W4 /WX -Wpedantic -Wno-language-extension-token)
# (clang-cl reads a path that starts with / as an option unless it follows --.)
run("compiling (Visual C++, /Gz)" "${LLVM_BIN_DIR}/clang-cl" --target=i686-pc-windows-msvc /nologo /Gz /GS- /O2
    /Zl ${visualcpp_warnings} "/DHOLLIN_EXPECTED_RECORDS=${count}" "/I${PREFIX}/include" /c "/Fo${WORK_DIR}/visualcpp.obj"
    -- "${SOURCE}")
run("linking (Visual C++)" "${LLVM_BIN_DIR}/lld-link" /nologo /entry:Start /nodefaultlib /subsystem:console
    /machine:x86 "/out:${WORK_DIR}/visualcpp.exe" "${WORK_DIR}/visualcpp.obj" "${PREFIX}/lib/tarsel_hollin.lib"
    "${WORK_DIR}/kernel32.lib")
run("compiling (MinGW-w64, -mrtd)" "${LLVM_BIN_DIR}/clang" --target=i686-w64-mingw32 -mrtd -nostdlib -ffreestanding
    -fno-stack-protector -O2 ${warnings} "-DHOLLIN_EXPECTED_RECORDS=${count}" "-I${PREFIX}/include" -c "${SOURCE}"
    -o "${WORK_DIR}/mingw.o")
run("linking (MinGW-w64)" "${LLVM_BIN_DIR}/clang" --target=i686-w64-mingw32 -fuse-ld=lld -nostdlib -Wl,-e,_Start
    -Wl,--subsystem,console -o "${WORK_DIR}/mingw.exe" "${WORK_DIR}/mingw.o" "${PREFIX}/lib/libtarsel_hollin.dll.a"
    "-L${MINGW_LIBRARY_DIR}" -lkernel32)

place_beside_programs()
foreach(style visualcpp mingw)
    expect_sample_records("${WORK_DIR}/${style}.exe" "the ${style} program built with stdcall as default")
    message(STATUS "${style}: built with stdcall as default, saw the ${count} records")
endforeach()
