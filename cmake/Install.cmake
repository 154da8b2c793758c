# What `cmake --install` puts where.
#   library      the runtime file an updater ships: the DLL, or the versioned shared object and its SONAME link
#   development  the header, the import libraries (MinGW's libtarsel_hollin.dll.a, Visual C++'s tarsel_hollin.lib)
#                and the .def file (Windows), the .so link, the CMake package, the pkg-config file (Linux)
#   tools        optional, not installed by default: the host program and the stand-in database library
#                (cmake --install BUILD --component tools)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(hollin_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarsel_hollin)

install(TARGETS tarsel_hollin EXPORT tarsel_hollinTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/tarsel_hollin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
    # For toolchains that make their own import library from it.
    install(FILES session/tarsel_hollin.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
    include(cmake/VisualCppImportLibrary.cmake)
    hollin_visualcpp_import_library(hollin_visualcpp_lib)
    install(FILES ${hollin_visualcpp_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

install(EXPORT tarsel_hollinTargets NAMESPACE tarsel_hollin:: DESTINATION ${hollin_package_dir}
        COMPONENT development)
configure_package_config_file(cmake/tarsel_hollinConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/package/tarsel_hollinConfig.cmake
                              INSTALL_DESTINATION ${hollin_package_dir})
# 1.x takes any request for 1.y with y <= x; the file also refuses a consumer of the other pointer size.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/tarsel_hollinConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/tarsel_hollinConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/tarsel_hollinConfigVersion.cmake
        DESTINATION ${hollin_package_dir} COMPONENT development)

if(NOT WIN32)
    # Relative to the .pc file's own folder, so that the installed tree can be moved as a whole.
    file(RELATIVE_PATH hollin_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" hollin_pc_to_prefix "${hollin_pc_to_prefix}")
    configure_file(cmake/tarsel_hollin.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/tarsel_hollin.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/tarsel_hollin.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

if(WIN32)
    # The readme of the Windows release archive (./dev release), and its CMake package: one for both
    # architectures, which picks the folder of the consumer's (cmake/release-Config.cmake.in).
    configure_file(cmake/release-README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/package/README.txt @ONLY)
    configure_file(cmake/release-Config.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/package/zip/tarsel_hollinConfig.cmake
                   @ONLY)
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/zip/tarsel_hollinConfigVersion.cmake
                                     COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
endif()

# The tools, when this build has them. On Windows the stand-in database library goes beside the host
# program, where the library's search by bare name finds it.
if(WIN32)
    set(hollin_kiln_dir ${CMAKE_INSTALL_BINDIR})
else()
    set(hollin_kiln_dir ${CMAKE_INSTALL_LIBDIR})
endif()
foreach(tool hollin-enum tarsel_kiln)
    if(TARGET ${tool})
        # COMPONENT and EXCLUDE_FROM_ALL ahead of the kinds: they then hold for every kind of file.
        install(TARGETS ${tool} COMPONENT tools EXCLUDE_FROM_ALL
                RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                LIBRARY DESTINATION ${hollin_kiln_dir})
    endif()
endforeach()
