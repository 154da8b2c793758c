# Runs the host program once and checks what it did:
#   cmake -DPROGRAM=... [-DEMULATOR=a|b] [-DARGS=a|b|...] [-DENVIRONMENT=NAME=VALUE|...] [-DWINDOWS_PATHS=ON]
#         [-DEXIT=n] [-DSTDOUT_FILE=expected] [-DSTDOUT_MATCHES=regex] [-DSTDOUT_EMPTY=ON]
#         [-DSTDERR_MATCHES=regex] [-DSTDERR_EMPTY=ON] [-DSTDOUT_TO=file] -P RunHost.cmake
# STDOUT_TO sends the standard output to that file instead (/dev/full: a disk that is full); the STDOUT_
# checks then see nothing.
# Lists are separated by "|" (a test command splits at semicolons), "<empty>" in ARGS is an empty argument,
# and a backslash and "n" in a pattern stand for a line break. With WINDOWS_PATHS, every argument and
# environment value that is an absolute Linux path becomes the Windows path Wine maps it to ("Z:\...").
# Line ends are compared without the carriage returns that Windows text streams add.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/HostCommand.cmake")
if(DEFINED ARGS)
    string(REPLACE "|" ";" arguments "${ARGS}")
    foreach(argument IN LISTS arguments)
        if(argument STREQUAL "<empty>")
            set(argument "")
        endif()
        as_windows_path(argument "${argument}")
        list(APPEND command "${argument}")
    endforeach()
endif()
if(DEFINED ENVIRONMENT)
    string(REPLACE "|" ";" assignments "${ENVIRONMENT}")
    foreach(assignment IN LISTS assignments)
        string(FIND "${assignment}" "=" split)
        string(SUBSTRING "${assignment}" 0 ${split} name)
        math(EXPR split "${split} + 1")
        string(SUBSTRING "${assignment}" ${split} -1 value)
        as_windows_path(value "${value}")
        set(ENV{${name}} "${value}")
    endforeach()
endif()
# A test command cannot carry a line break.
foreach(pattern STDOUT_MATCHES STDERR_MATCHES)
    if(DEFINED ${pattern})
        string(REPLACE "\\n" "\n" ${pattern} "${${pattern}}")
    endif()
endforeach()
if(NOT DEFINED EXIT)
    set(EXIT 0)
endif()

# Each argument quoted on its own, so that an empty one reaches the program.
set(quoted)
foreach(part IN LISTS command)
    string(APPEND quoted " [==[${part}]==]")
endforeach()
set(output "OUTPUT_VARIABLE out")
if(DEFINED STDOUT_TO)
    set(output "OUTPUT_FILE [==[${STDOUT_TO}]==]")
    set(out "")
endif()
cmake_language(EVAL CODE
               "execute_process(COMMAND ${quoted} RESULT_VARIABLE status ${output} ERROR_VARIABLE err)")
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")

set(failures)
if(NOT "${status}" STREQUAL "${EXIT}")
    string(APPEND failures "\n  exit status ${status}, expected ${EXIT}")
endif()
if(DEFINED STDOUT_FILE)
    file(READ "${STDOUT_FILE}" expected)
    if(NOT out STREQUAL expected)
        string(APPEND failures "\n  stdout differs from ${STDOUT_FILE}; expected:\n${expected}")
    endif()
endif()
if(DEFINED STDOUT_MATCHES AND NOT out MATCHES "${STDOUT_MATCHES}")
    string(APPEND failures "\n  stdout does not match: ${STDOUT_MATCHES}")
endif()
if(STDOUT_EMPTY AND NOT out STREQUAL "")
    string(APPEND failures "\n  stdout is not empty")
endif()
if(DEFINED STDERR_MATCHES AND NOT err MATCHES "${STDERR_MATCHES}")
    string(APPEND failures "\n  stderr does not match: ${STDERR_MATCHES}")
endif()
if(STDERR_EMPTY AND NOT err STREQUAL "")
    string(APPEND failures "\n  stderr is not empty")
endif()

if(failures)
    list(JOIN command " " shown)
    message(FATAL_ERROR "${shown}${failures}\n--- stdout:\n${out}--- stderr:\n${err}")
endif()
