# Installation: the three programs with VEXDEMO.BAS and their manual pages, and the library as a
# package for programmers' own programs: headers under include/vex/<group>/, one library per
# group, the CMake package (imported targets vex::<group>, vex::testing) and pkg-config files.
include(CMakePackageConfigHelpers)

get_property(vex_libraries GLOBAL PROPERTY VEX_LIBRARIES)
install(TARGETS ${vex_libraries} EXPORT vexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(vex_header_dirs "")
foreach(lib ${vex_libraries})
    get_target_property(dir ${lib} SOURCE_DIR)
    list(APPEND vex_header_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES vex_header_dirs)
foreach(dir ${vex_header_dirs})
    get_filename_component(folder ${dir} NAME)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vex/${folder}
            FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE)
endforeach()

install(TARGETS vexdemo vexform mkcust vexrec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/programs/vexdemo/VEXDEMO.BAS
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vex)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The license as a Debian package declares it (share/doc/<package>/copyright, in the
# machine-readable format): its name, who holds the copyright, then the text of LICENSE, each
# line indented and an empty one written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE vex_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" vex_holder "${vex_license}")
set(vex_holder ${CMAKE_MATCH_1})
string(STRIP "${vex_license}" vex_license)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" vex_license "${vex_license}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" vex_license "${vex_license}")
string(REPLACE "\n" "\n " vex_license "${vex_license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n\n"
     "Files: *\nCopyright: ${vex_holder}\nLicense: MIT\n ${vex_license}\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The system libraries a user's program must find beside ours: those named in the libraries'
# link interfaces. Static libraries carry their private ones too (as $<LINK_ONLY:...>).
set(vex_modules "")
foreach(lib ${vex_libraries})
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep ${deps})
        if(dep MATCHES "PkgConfig::([A-Za-z0-9_]+)")
            list(APPEND vex_modules ${CMAKE_MATCH_1})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES vex_modules)
set(VEX_CONFIG_DEPENDENCIES "")
set(vex_pc_requires "")
foreach(prefix ${vex_modules})
    get_property(module_package GLOBAL PROPERTY VEX_MODULE_${prefix})
    list(GET module_package 0 module)
    list(GET module_package 1 package)
    string(APPEND VEX_CONFIG_DEPENDENCIES "vex_find_module(${prefix} ${module} ${package})\n")
    list(APPEND vex_pc_requires ${module})
endforeach()

# The libraries in link order for pkg-config: each before the groups it is built on.
set(vex_link_order "")
function(vex_visit lib)
    if(lib IN_LIST vex_link_order OR NOT lib IN_LIST vex_libraries)
        return()
    endif()
    get_target_property(deps ${lib} LINK_LIBRARIES)
    foreach(dep ${deps})
        if(dep MATCHES "^vex::(.+)$")
            vex_visit(vex_${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(vex_link_order ${lib} ${vex_link_order} PARENT_SCOPE)
endfunction()
foreach(lib ${vex_libraries})
    if(NOT lib STREQUAL vex_testing)
        vex_visit(${lib})
    endif()
endforeach()
list(TRANSFORM vex_link_order PREPEND -l)
list(JOIN vex_link_order " " VEX_PC_LIBS)
list(JOIN vex_pc_requires " " VEX_PC_REQUIRES)
# The pkg-config files find the prefix from their own place, so the package can be installed
# under any prefix (cmake --install --prefix, the .deb under /usr).
string(REGEX REPLACE "[^/]+" ".." vex_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(VEX_PC_PREFIX "\${pcfiledir}/${vex_pc_up}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vex.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vex-testing.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vex-testing.pc
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vex.pc ${CMAKE_CURRENT_BINARY_DIR}/vex-testing.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(vex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vex)
install(EXPORT vexTargets NAMESPACE vex:: DESTINATION ${vex_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vexConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vexConfig.cmake INSTALL_DESTINATION ${vex_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vexConfigVersion.cmake
        DESTINATION ${vex_cmake_dir})
