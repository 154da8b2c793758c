# README.md holds the exit statuses of --help whole, in a block of its own.
#   cmake -DPROGRAM=... [-DEMULATOR=a|b] -DREADME=README.md -P HelpAgrees.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/HostCommand.cmake")
execute_process(COMMAND ${command} --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
string(REPLACE "\r\n" "\n" help "${help}")
string(FIND "${help}" "Exit status:\n" start)
if(NOT status EQUAL 0 OR start EQUAL -1)
    message(FATAL_ERROR "--help gave status ${status} and no exit statuses:\n${help}")
endif()
string(SUBSTRING "${help}" ${start} -1 statuses)
file(READ "${README}" readme)
string(FIND "${readme}" "```\n${statuses}```\n" found)
if(found EQUAL -1)
    message(FATAL_ERROR "${README} does not hold the exit statuses of --help as a block:\n${statuses}")
endif()
