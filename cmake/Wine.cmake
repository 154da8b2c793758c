# What the build and its scripts (cmake -P) know of Wine; include() it from either.

# hollin_windows_path(<out> <path> [C_STRING]): the Windows path Wine maps the absolute Linux <path> to, on the
# drive that maps the Linux root ("Z:\..."); with C_STRING, its backslashes doubled for a C string literal.
function(hollin_windows_path out path)
    cmake_parse_arguments(PARSE_ARGV 2 arg "C_STRING" "" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "hollin_windows_path: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    string(REPLACE "/" "\\" path "Z:${path}")
    if(arg_C_STRING)
        string(REPLACE "\\" "\\\\" path "${path}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# hollin_wine_binary(<out> <x64|x86>): the Wine program that runs Windows programs of that architecture, as
# cmake/wine.sh, the one place that names the Wine programs, gives it.
set(HOLLIN_WINE_SH ${CMAKE_CURRENT_LIST_DIR}/wine.sh)
function(hollin_wine_binary out arch)
    execute_process(COMMAND sh -c ". \"$0\" && wine_binary \"$1\"" ${HOLLIN_WINE_SH} ${arch}
                    OUTPUT_VARIABLE binary OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR binary STREQUAL "")
        message(FATAL_ERROR "cmake/wine.sh names no Wine program for ${arch}")
    endif()
    set(${out} "${binary}" PARENT_SCOPE)
endfunction()
