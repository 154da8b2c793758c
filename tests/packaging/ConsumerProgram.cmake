# What the scripts that build and run VisualCppConsumer.c share (ConsumeWithVisualCpp.cmake,
# ConsumeWithStdcall.cmake): a step that fails with its command line and output, the update ids the program must
# print, and running a built program under Wine beside the installed DLL and the stand-in over the sample database.

# Runs the command that follows; on failure, stops with `what`, the command and its output. `output` is set.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " shown)
        message(FATAL_ERROR "${what} failed (${rc}): ${shown}\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

# `count`, the number of records in EXPECTED_JSON, and `expected_ids`, their update ids a line each, in order.
function(read_expected_records)
    file(READ "${EXPECTED_JSON}" records)
    string(JSON records_count LENGTH "${records}")
    set(ids "")
    math(EXPR last "${records_count} - 1")
    foreach(index RANGE ${last})
        string(JSON id GET "${records}" ${index} updateId)
        string(APPEND ids "${id}\n")
    endforeach()
    set(count "${records_count}" PARENT_SCOPE)
    set(expected_ids "${ids}" PARENT_SCOPE)
endfunction()

# Puts the installed DLL and the stand-in beside the programs in WORK_DIR (the database library is then found by
# its bare name) and points the stand-in at SAMPLE_DATA.
function(place_beside_programs)
    file(COPY "${PREFIX}/bin/tarsel_hollin.dll" "${KILN_LIBRARY}" DESTINATION "${WORK_DIR}")
    include("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../cmake/Wine.cmake")
    hollin_windows_path(data "${SAMPLE_DATA}")
    set(ENV{TARSEL_KILN_STANDIN_DATA} "${data}")
endfunction()

# Runs `program` under EMULATOR; stops with `description` unless it exits 0 having printed `expected_ids`.
function(expect_sample_records program description)
    string(REPLACE "|" ";" emulator "${EMULATOR}")
    execute_process(COMMAND ${emulator} "${program}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL expected_ids)
        message(FATAL_ERROR "${description} exited with ${rc} (0: the ${count} records of the sample), printing "
                            "[${out}], expected [${expected_ids}]; errors [${err}]")
    endif()
endfunction()
