# install_tree(BUILD_DIR PREFIX [COMPONENT]): cmake --install of a build tree into PREFIX (one component, or
# the default ones), failing the script with the installer's output when it fails. For the -P scripts here.
function(install_tree build_dir prefix)
    set(install_args --install "${build_dir}" --prefix "${prefix}")
    if(ARGV2)
        list(APPEND install_args --component ${ARGV2})
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" ${install_args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cmake ${install_args} failed:\n${out}")
    endif()
endfunction()
