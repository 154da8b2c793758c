# The MinGW-w64 C++ runtime as lld needs it (Windows builds with clang): a copy of libstdc++.a in which the
# unwind data of every template function has a section symbol (cmake/comdat-section-symbols.py says why), made
# at configure time, and linked by every link of this build instead of the original. Without it an exception
# thrown through such a function crashes the process (x64) or ends in std::terminate (x86);
# artifacts.unwind_coverage and the allocation-failure tests fail then.
set(HOLLIN_LLD_MINGW OFF)
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(HOLLIN_LLD_MINGW ON)
endif()

# hollin_link_map(TARGET): lld writes the link map of TARGET to <its file>.map, from which
# tests/artifacts/check-unwind-coverage.py sees which unwind sections the link kept.
function(hollin_link_map target)
    if(HOLLIN_LLD_MINGW)
        target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${target}>.map")
    endif()
endfunction()

if(NOT HOLLIN_LLD_MINGW)
    return()
endif()
find_program(HOLLIN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(hollin_runtime_source ${HOLLIN_MINGW_GCC_DIR}/libstdc++.a)
set(hollin_runtime_dir ${CMAKE_BINARY_DIR}/mingw-runtime)
set(hollin_runtime_script ${CMAKE_CURRENT_LIST_DIR}/comdat-section-symbols.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hollin_runtime_script} ${hollin_runtime_source})
if(NOT EXISTS ${hollin_runtime_dir}/libstdc++.a OR ${hollin_runtime_script} IS_NEWER_THAN ${hollin_runtime_dir}/libstdc++.a
   OR ${hollin_runtime_source} IS_NEWER_THAN ${hollin_runtime_dir}/libstdc++.a)
    file(MAKE_DIRECTORY ${hollin_runtime_dir})
    execute_process(COMMAND ${HOLLIN_PYTHON} ${hollin_runtime_script} ${hollin_runtime_source} ${hollin_runtime_dir}/libstdc++.a.new
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_VARIABLE hollin_marked OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_RANLIB} -D ${hollin_runtime_dir}/libstdc++.a.new COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${hollin_runtime_dir}/libstdc++.a.new ${hollin_runtime_dir}/libstdc++.a)
    message(STATUS "libstdc++.a for lld: ${hollin_marked} unwind sections given a section symbol")
endif()
add_link_options(-nostdlib++ ${hollin_runtime_dir}/libstdc++.a)
