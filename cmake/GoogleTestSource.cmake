# HOLLIN_GOOGLETEST_SOURCE_DIR: GoogleTest's sources, which the cross builds compile themselves (there is no
# Windows GoogleTest library to find), taken from Debian's googletest package: the shortest folder of its file
# list that holds a CMakeLists.txt (the one with googletest/ and googlemock/ below it). A configure error
# names the package when it is missing.
if(DEFINED HOLLIN_GOOGLETEST_SOURCE_DIR)
    return()
endif()
execute_process(COMMAND dpkg-query -L googletest OUTPUT_VARIABLE hollin_googletest_files RESULT_VARIABLE hollin_rc
                ERROR_QUIET)
set(hollin_googletest_dir "")
if(hollin_rc EQUAL 0)
    string(REGEX MATCHALL "[^\n]*/CMakeLists\\.txt" hollin_googletest_lists "${hollin_googletest_files}")
    foreach(list_file IN LISTS hollin_googletest_lists)
        get_filename_component(folder "${list_file}" DIRECTORY)
        string(LENGTH "${folder}" length)
        string(LENGTH "${hollin_googletest_dir}" shortest)
        if(hollin_googletest_dir STREQUAL "" OR length LESS shortest)
            set(hollin_googletest_dir "${folder}")
        endif()
    endforeach()
endif()
if(hollin_googletest_dir STREQUAL "" OR NOT IS_DIRECTORY "${hollin_googletest_dir}/googletest")
    message(FATAL_ERROR "GoogleTest's sources were not found in Debian's googletest package: "
                        "apt-get install googletest (or ./dev setup)")
endif()
set(HOLLIN_GOOGLETEST_SOURCE_DIR "${hollin_googletest_dir}" CACHE PATH "GoogleTest's sources (Debian googletest)")
