# Installation: the three programs with VEXDEMO.BAS and their manual pages, and the library as a
# package for programmers' own programs: the headers of its interface under include/vex/<group>/,
# one library per group, the CMake package (imported targets vex::<group>, vex::testing) and
# pkg-config files. Every file belongs to one of three components, which the Debian packages
# follow (cmake/Package.cmake): libraries (the shared libraries), development (headers, static
# libraries or the linker's .so links, CMake and pkg-config files) and programs (the programs,
# their manual pages and data, the guide, docs/ and examples/).
include(CMakePackageConfigHelpers)

# The packages' names, which their documentation folders carry: the shared libraries' package is
# named after their SONAME version, as Debian names library packages.
set(VEX_LIB_PACKAGE libvex${VEX_SOVERSION})
set(VEX_DEV_PACKAGE libvex-dev)
set(VEX_PROGRAMS_PACKAGE vex)

get_property(vex_libraries GLOBAL PROPERTY VEX_LIBRARIES)
install(TARGETS ${vex_libraries} EXPORT vexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries)
# The headers of each group's folder, but for those it declares internal (vex_internal_headers).
set(vex_header_dirs "")
foreach(lib ${vex_libraries})
    get_target_property(dir ${lib} SOURCE_DIR)
    list(APPEND vex_header_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES vex_header_dirs)
set(VEX_INTERNAL_HEADERS "")
foreach(dir ${vex_header_dirs})
    get_filename_component(folder ${dir} NAME)
    get_property(internal DIRECTORY ${dir} PROPERTY VEX_INTERNAL_HEADERS)
    set(excluded "")
    foreach(header ${internal})
        list(APPEND excluded PATTERN ${header} EXCLUDE)
        list(APPEND VEX_INTERNAL_HEADERS vex/${folder}/${header})
    endforeach()
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vex/${folder}
            COMPONENT development
            FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE ${excluded})
endforeach()
# The list for the install check (tools/check.d/40-install.sh): none of these may be installed.
list(JOIN VEX_INTERNAL_HEADERS "\n" vex_internal_list)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/internal-headers.txt "${vex_internal_list}\n")

install(TARGETS vexdemo vexform mkcust vexrec vexbrowse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/programs/vexdemo/VEXDEMO.BAS
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vex COMPONENT programs)
# The guide with the pages, examples, changes and license it links to, beside it as in the
# repository.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/examples
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)

# Each package's documentation folder holds the license and the changes, as Debian keeps them:
# copyright (the machine-readable format: the license's name, who holds the copyright, then the
# text of LICENSE, each line indented and an empty one written as " .") and changelog.gz, with
# the packaging's own changes in changelog.Debian.gz. Those of the libraries' packages are for
# the packages only (EXCLUDE_FROM_ALL: cpack installs them, a plain install does not).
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
set(vex_changelogs "")
foreach(log CHANGELOG.md:changelog.gz cmake/debian/changelog:changelog.Debian.gz)
    string(REPLACE ":" ";" log ${log})
    list(GET log 0 source)
    list(GET log 1 compressed)
    set(source ${PROJECT_SOURCE_DIR}/${source})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${compressed})
    add_custom_command(OUTPUT ${compressed}
        COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${source} ${compressed}
        DEPENDS ${source} VERBATIM)
    list(APPEND vex_changelogs ${compressed})
endforeach()
add_custom_target(vex_changelogs ALL DEPENDS ${vex_changelogs})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${vex_changelogs}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
foreach(component_package libraries:${VEX_LIB_PACKAGE} development:${VEX_DEV_PACKAGE})
    string(REPLACE ":" ";" component_package ${component_package})
    list(GET component_package 0 component)
    list(GET component_package 1 package)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${vex_changelogs}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
            EXCLUDE_FROM_ALL)
endforeach()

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
# A build for /usr (the Debian packages) names /usr, a folder pkg-config knows as the system's:
# it then leaves -I/usr/include out of its answer. For any other prefix the pkg-config files
# find the prefix from their own place, so the installed tree may be moved (cmake --install
# --prefix, a folder copied elsewhere).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(VEX_PC_PREFIX /usr)
else()
    string(REGEX REPLACE "[^/]+" ".." vex_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
    set(VEX_PC_PREFIX "\${pcfiledir}/${vex_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vex.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vex-testing.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vex-testing.pc
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vex.pc ${CMAKE_CURRENT_BINARY_DIR}/vex-testing.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(vex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vex)
install(EXPORT vexTargets NAMESPACE vex:: DESTINATION ${vex_cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vexConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vexConfig.cmake INSTALL_DESTINATION ${vex_cmake_dir})
# Until 1.0 a new minor version may change the interface (and the SONAME), so 0.2.x answers only
# requests for 0.2; from 1.0 on, the same major version.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(vex_compatibility SameMinorVersion)
else()
    set(vex_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexConfigVersion.cmake
    COMPATIBILITY ${vex_compatibility})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vexConfigVersion.cmake
        DESTINATION ${vex_cmake_dir} COMPONENT development)
