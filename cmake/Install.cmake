# Installation: the three programs with VEXDEMO.BAS, and the library as a CMake package
# (headers, static libraries, imported targets vex::<group>) for programmers' own programs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(vex_libraries GLOBAL PROPERTY VEX_LIBRARIES)
install(TARGETS ${vex_libraries} EXPORT vexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(lib ${vex_libraries})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_filename_component(folder ${dir} NAME)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vex/${folder}
            FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE)
endforeach()

foreach(program vexdemo vexform mkcust)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/programs/vexdemo/VEXDEMO.BAS)
    install(FILES ${PROJECT_SOURCE_DIR}/programs/vexdemo/VEXDEMO.BAS
            DESTINATION ${CMAKE_INSTALL_DATADIR}/vex)
endif()

set(vex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vex)
install(EXPORT vexTargets NAMESPACE vex:: DESTINATION ${vex_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vexConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vexConfig.cmake INSTALL_DESTINATION ${vex_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vexConfigVersion.cmake
        DESTINATION ${vex_cmake_dir})
