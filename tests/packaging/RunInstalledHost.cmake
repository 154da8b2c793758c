cmake_minimum_required(VERSION 3.25)
# Installs the default components and the tools into one tree, moves the tree elsewhere, and runs its host
# program with no --library: it must load the library of the moved tree, found from its own folder.
#   -DBUILD_DIR=... -DPREFIX=<where to install; the tree then moves to PREFIX-moved> -DBINDIR=bin -DLIBDIR=lib
#   -DPROGRAM_NAME=hollin-enum[.exe] -DLIBRARY=<the installed library that it must load, in the tree>
#   -DRUN_HOST=tests/host/RunHost.cmake
#   -DSAMPLE_DATA=products.json -DSAMPLE_TABLE=<its expected table> [-DEMULATOR=a|b -DWINDOWS_PATHS=ON]
#   [-DKILN_BESIDE_PROGRAM=ON]   the stand-in database library installs beside the program (Windows), where the
#                                library's search by bare name finds it; else it is looked for with --search-dir
set(moved "${PREFIX}-moved")
file(REMOVE_RECURSE "${PREFIX}" "${moved}")
include(${CMAKE_CURRENT_LIST_DIR}/InstallTree.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Wine.cmake)
install_tree("${BUILD_DIR}" "${PREFIX}")
install_tree("${BUILD_DIR}" "${PREFIX}" tools)
file(RENAME "${PREFIX}" "${moved}")
set(program "${moved}/${BINDIR}/${PROGRAM_NAME}")

# One run through the host tests' runner: run_host(NAME [ARGS a|b] [more -D checks]).
function(run_host name)
    cmake_parse_arguments(ARG "" "ARGS" "" ${ARGN})
    set(arguments "")
    if(DEFINED ARG_ARGS)
        set(arguments "-DARGS=${ARG_ARGS}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=${program}" "-DEMULATOR=${EMULATOR}"
                            "-DWINDOWS_PATHS=${WINDOWS_PATHS}" "-DENVIRONMENT=TARSEL_KILN_STANDIN_DATA=${SAMPLE_DATA}"
                            ${arguments} ${ARG_UNPARSED_ARGUMENTS} -P "${RUN_HOST}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the installed host program, ${name}:\n${out}")
    endif()
endfunction()

# The default that --help shows: the library of the moved tree, as the program names it.
set(library "${moved}/${LIBRARY}")
if(WINDOWS_PATHS)
    hollin_windows_path(library "${library}")
endif()
string(REGEX REPLACE "([][\\.*+?()^$|])" "\\\\\\1" library_pattern "${library}")
run_host("--help" ARGS --help "-DSTDOUT_MATCHES=--library PATH=${library_pattern}\\n" -DSTDERR_EMPTY=ON)

if(KILN_BESIDE_PROGRAM)
    run_host("no argument" "-DSTDOUT_FILE=${SAMPLE_TABLE}" -DSTDERR_EMPTY=ON)
else()
    # The library loaded and ran a session, and the database library was not found by its bare name.
    run_host("no argument" -DEXIT=3 "-DSTDOUT_MATCHES=^0 products\\n$"
             "-DSTDERR_MATCHES=tarsel_kiln\\.dll was not found or did not load \\(looked for by its bare name only")
    run_host("--search-dir" ARGS "--search-dir|${moved}/${LIBDIR}" "-DSTDOUT_FILE=${SAMPLE_TABLE}" -DSTDERR_EMPTY=ON)
endif()
file(REMOVE_RECURSE "${moved}")
message(STATUS "the host program of a moved installed tree loads ${library}")
