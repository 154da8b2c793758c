# Under Wine: the program's standard output to a character device (/dev/null, which a Windows program sees
# as NUL is seen: a device that the C runtime leaves unbuffered) goes out in a few large writes, not a byte each.
# Counts the NtWriteFile calls of the program's own process in Wine's trace.
#   cmake -DPROGRAM=... -DEMULATOR=a|b -DSEARCH_DIR=... -DDATA=... -DMOST=n -P WriteCount.cmake
cmake_minimum_required(VERSION 3.25)

set(WINDOWS_PATHS ON)
include("${CMAKE_CURRENT_LIST_DIR}/HostCommand.cmake")
as_windows_path(search "${SEARCH_DIR}")
as_windows_path(data "${DATA}")
set(ENV{TARSEL_KILN_STANDIN_DATA} "${data}")
set(ENV{WINEDEBUG} "+pid,trace+file")
execute_process(COMMAND ${command} --search-dir "${search}" --explain --json RESULT_VARIABLE status
                OUTPUT_FILE /dev/null ERROR_VARIABLE trace)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "status ${status}")
endif()
# The program's process is the one that opens the data file (through the stand-in it loads).
get_filename_component(data_name "${DATA}" NAME)
string(REGEX MATCH "\n([0-9a-f]+):[0-9a-f]+:trace:file:NtCreateFile [^\n]*${data_name}" opened "\n${trace}")
if(NOT opened)
    message(FATAL_ERROR "no process of the trace opened ${data_name}")
endif()
set(process "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\n${process}:[0-9a-f]+:trace:file:NtWriteFile \\(" writes "\n${trace}")
list(LENGTH writes count)
if(count GREATER MOST)
    message(FATAL_ERROR "${count} writes of process ${process} for one explanation, more than ${MOST}")
endif()
message(STATUS "${count} writes")
