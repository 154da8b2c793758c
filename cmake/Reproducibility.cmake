# Reproducible Windows binaries: the same bytes (DLLs, programs, PDBs) from the same sources wherever the
# project's folder is and whenever it is built. What lives here, and what lives elsewhere:
#  - each compile and link runs through cmake/relative-paths.sh, which names the project's folder relative to
#    the build folder (clang 14 writes each command line into the CodeView data, lld its own into the PDB, whose
#    GUID the DLL's debug record carries);
#  - the PDBs name source files as /tarsel_hollin/<path in the project> and the build folder as
#    /tarsel_hollin/<its path in the project> (absolute names: lld would put its own folder in front of a
#    relative one);
#  - lld ignores SOURCE_DATE_EPOCH: /Brepro makes the image's time stamp and the PDB's GUID from the image's
#    contents instead of the clock, and /pdbaltpath:%_PDB% names the PDB by its file name only;
#  - the release step exports SOURCE_DATE_EPOCH (for strip, which would stamp the current time) and makes the
#    zip with fixed times, order and permissions (cmake/README.md lists the whole recipe).
# Included before any target is made: a target takes the launcher and the options in force then.
if(NOT WIN32)
    return()
endif()
file(RELATIVE_PATH hollin_project_from_build ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" hollin_project_from_build "${hollin_project_from_build}")
file(RELATIVE_PATH hollin_build_in_project ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set(hollin_launcher ${PROJECT_SOURCE_DIR}/cmake/relative-paths.sh ${PROJECT_SOURCE_DIR} ${hollin_project_from_build})
foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${hollin_launcher})
    set(CMAKE_${lang}_LINKER_LAUNCHER ${hollin_launcher})
endforeach()
add_compile_options(-ffile-prefix-map=${hollin_project_from_build}/=/tarsel_hollin/
                    -ffile-compilation-dir=/tarsel_hollin/${hollin_build_in_project})
add_link_options(-Wl,--Xlink=-pdbsourcepath:/tarsel_hollin/${hollin_build_in_project})
if(HOLLIN_LLD_MINGW)
    add_link_options(-Wl,--Xlink=-Brepro -Wl,--Xlink=-pdbaltpath:%_PDB%)
endif()
