# hollin_package_headers(TARGET PACKAGE... [NEEDS text]): an INTERFACE target that exposes the header folders
# /usr/include/<PACKAGE> of Debian's header-only packages, each through a link of its own in the build tree.
# A cross build must never see /usr/include itself (the host's C library headers would shadow the target's),
# so it gets exactly these folders and nothing else.
function(hollin_package_headers target)
    cmake_parse_arguments(ARG "" "NEEDS" "" ${ARGN})
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-headers)
    file(MAKE_DIRECTORY ${folder})
    foreach(package IN LISTS ARG_UNPARSED_ARGUMENTS)
        if(NOT EXISTS /usr/include/${package})
            message(FATAL_ERROR "${target} needs /usr/include/${package}: apt-get install ${ARG_NEEDS}")
        endif()
        file(CREATE_LINK /usr/include/${package} ${folder}/${package} SYMBOLIC)
    endforeach()
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${folder})
endfunction()
