# tarsel_hollin.lib: the import library that Visual C++ links, made from the module-definition file by the
# LLVM 14 tools (Debian llvm-14), so that a Visual C++ user links it as it is.
#   HOLLIN_LLVM_BIN_DIR          where llvm-dlltool, llvm-readobj, clang and lld-link of LLVM 14 are
#   HOLLIN_LLVM_DLLTOOL          llvm-dlltool
#   HOLLIN_DLLTOOL_MACHINE       its -m value for this build: i386:x86-64 or i386
# and hollin_visualcpp_import_library(OUT) makes the .lib in the build (target tarsel_hollin_visualcpp_import,
# built by default), and sets OUT to its path. Included by the install rules and by the tests that link it.
#
# For i386, llvm-dlltool takes the .def file's names as the C names of cdecl functions: each symbol gets the
# leading underscore that Visual C++ gives a cdecl function (_hollin_OpenSession), and each import is marked to
# bind without that prefix, to the undecorated name that the DLL exports. The x64 names carry no decoration.
set(HOLLIN_LLVM_BIN_DIR /usr/lib/llvm-14/bin CACHE PATH "The tools of LLVM 14 (Debian llvm-14, lld-14, clang-14)")
find_program(HOLLIN_LLVM_DLLTOOL llvm-dlltool PATHS ${HOLLIN_LLVM_BIN_DIR} NO_DEFAULT_PATH)
if(NOT HOLLIN_LLVM_DLLTOOL)
    message(FATAL_ERROR "the Visual C++ import library needs llvm-dlltool in ${HOLLIN_LLVM_BIN_DIR}: "
                        "apt-get install llvm-14")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(HOLLIN_DLLTOOL_MACHINE i386:x86-64)
else()
    set(HOLLIN_DLLTOOL_MACHINE i386)
endif()

function(hollin_visualcpp_import_library out)
    set(def ${PROJECT_SOURCE_DIR}/session/tarsel_hollin.def)
    set(library ${CMAKE_BINARY_DIR}/visualcpp/tarsel_hollin.lib)
    add_custom_command(OUTPUT ${library}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/visualcpp
                       COMMAND ${HOLLIN_LLVM_DLLTOOL} -m ${HOLLIN_DLLTOOL_MACHINE} -d ${def} -l ${library}
                       DEPENDS ${def}
                       COMMENT "Making the Visual C++ import library tarsel_hollin.lib (${HOLLIN_DLLTOOL_MACHINE})"
                       VERBATIM)
    add_custom_target(tarsel_hollin_visualcpp_import ALL DEPENDS ${library})
    set(${out} ${library} PARENT_SCOPE)
endfunction()
