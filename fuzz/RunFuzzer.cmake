# Runs one fuzz target for $ENV{HOLLIN_FUZZ_SECONDS} seconds (default DEFAULT_SECONDS) and writes what it did
# to SUMMARY:
#   cmake -DFUZZER=program -DNAME=name -DFOUND=dir -DSEEDS=dir -DSUMMARY=file -DDEFAULT_SECONDS=n
#         [-DOPTIONS=a|b] -P RunFuzzer.cmake
# New inputs go to FOUND (the build tree), never to SEEDS (the repository); a crash's input is written beside
# SUMMARY. Fails when the fuzzer reports anything.
cmake_minimum_required(VERSION 3.25)

set(seconds ${DEFAULT_SECONDS})
if(DEFINED ENV{HOLLIN_FUZZ_SECONDS} AND NOT "$ENV{HOLLIN_FUZZ_SECONDS}" STREQUAL "")
    set(seconds $ENV{HOLLIN_FUZZ_SECONDS})
endif()
if(NOT seconds MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "HOLLIN_FUZZ_SECONDS must be a whole number of seconds, not \"${seconds}\"")
endif()
string(REPLACE "|" ";" options "${OPTIONS}")
get_filename_component(artifacts "${SUMMARY}" DIRECTORY)

file(MAKE_DIRECTORY ${FOUND})
execute_process(COMMAND ${FUZZER} -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                        -artifact_prefix=${artifacts}/${NAME}- ${options} ${FOUND} ${SEEDS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

string(REGEX MATCH "stat::number_of_executed_units: *([0-9]+)" ignored "${err}")
set(runs "${CMAKE_MATCH_1}")
string(REGEX MATCH "stat::average_exec_per_sec: *([0-9]+)" ignored "${err}")
set(rate "${CMAKE_MATCH_1}")
file(GLOB corpus ${FOUND}/*)
list(LENGTH corpus units)
if(status EQUAL 0)
    set(line "${NAME}: ${runs} inputs in ${seconds} s (${rate} per second), no failure; corpus ${units} inputs")
else()
    set(line "${NAME}: FAILED after ${runs} inputs (status ${status}); the input is ${artifacts}/${NAME}-*")
endif()
file(WRITE ${SUMMARY} "${line}\n")
message("${line}")
if(NOT status EQUAL 0)
    # The report is at the end; what comes before is the fuzzer's progress.
    string(LENGTH "${err}" length)
    if(length GREATER 12000)
        math(EXPR start "${length} - 12000")
        string(SUBSTRING "${err}" ${start} -1 err)
    endif()
    message(FATAL_ERROR "${err}")
endif()
