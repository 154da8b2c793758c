# The version resources of the Windows binaries: what Explorer's properties and an installer's version checks read.
# Settings (configure time):
#   HOLLIN_COMPANY_NAME      CompanyName; default "tarsel_hollin developers"
#   HOLLIN_LEGAL_COPYRIGHT   LegalCopyright; default "Copyright (C) 2026 tarsel_hollin developers"
#   HOLLIN_SOURCE_COMMIT     the commit the binaries are built from; ./dev release sets it. ProductVersion then reads
#                            "<version> (commit <hash>)", else "<version> (development build)".
#   HOLLIN_SOURCE_CHANGED    ON when that tree had uncommitted changes: "<version> (commit <hash>, changed tree)"
# hollin_version_resource(TARGET TEMPLATE) configures TEMPLATE (@ONLY; it may use @hollin_company_name@,
# @hollin_legal_copyright@, @hollin_product_version_text@ and the project's variables) into the target's build
# folder and compiles it into TARGET.
include_guard(GLOBAL)
set(HOLLIN_COMPANY_NAME "tarsel_hollin developers" CACHE STRING "CompanyName of the version resources")
set(HOLLIN_LEGAL_COPYRIGHT "Copyright (C) 2026 tarsel_hollin developers" CACHE STRING
    "LegalCopyright of the version resources")
set(HOLLIN_SOURCE_COMMIT "" CACHE STRING "The commit the build is made from, for the version resources")
option(HOLLIN_SOURCE_CHANGED "The build's tree had uncommitted changes" OFF)
if(NOT HOLLIN_SOURCE_COMMIT STREQUAL "" AND NOT HOLLIN_SOURCE_COMMIT MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "HOLLIN_SOURCE_COMMIT is [${HOLLIN_SOURCE_COMMIT}], not a commit's hexadecimal name")
endif()

# hollin_product_version_text(OUT): the ProductVersion text of this build.
function(hollin_product_version_text out)
    if(HOLLIN_SOURCE_COMMIT STREQUAL "")
        set(${out} "${PROJECT_VERSION} (development build)" PARENT_SCOPE)
    elseif(HOLLIN_SOURCE_CHANGED)
        set(${out} "${PROJECT_VERSION} (commit ${HOLLIN_SOURCE_COMMIT}, changed tree)" PARENT_SCOPE)
    else()
        set(${out} "${PROJECT_VERSION} (commit ${HOLLIN_SOURCE_COMMIT})" PARENT_SCOPE)
    endif()
endfunction()

function(hollin_version_resource target template)
    # A double quote inside a resource text is written twice.
    foreach(setting COMPANY_NAME LEGAL_COPYRIGHT)
        string(TOLOWER "hollin_${setting}" name)
        string(REPLACE "\"" "\"\"" ${name} "${HOLLIN_${setting}}")
    endforeach()
    hollin_product_version_text(hollin_product_version_text)
    get_filename_component(name "${template}" NAME)
    string(REGEX REPLACE "\\.in$" "" name "${name}")
    configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name})
endfunction()
