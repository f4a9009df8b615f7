# The Debian packages (cpack -G DEB in a build folder; tools/make-debs.sh makes them as they are
# meant to be built), one per install component (cmake/Install.cmake):
#   libvex0.2   the shared libraries, named after their SONAME version (section libs)
#   libvex-dev  headers, the linker's .so links, CMake and pkg-config files (libdevel)
#   vex         the programs, their manual pages, VEXDEMO.BAS, the guide, docs/ and examples/
# and a -dbgsym package beside each that holds programs or libraries: the installed files are
# stripped, their debug symbols kept apart under /usr/lib/debug/.build-id. The libraries' package
# declares them in shlibs and gets ldconfig through a trigger, with no maintainer scripts.
# Run-time libraries come from dpkg-shlibdeps; those opened at run time (libpq, and SQLite may be
# too) are named here, since dpkg-shlibdeps cannot see them. The packages are made from a build
# configured for /usr with shared libraries; cpack stops on any other (cmake/CPackProject.cmake.in).
set(VEX_DEB_MAINTAINER "Vex developers <packages@vex.invalid>" CACHE STRING
    "The Maintainer field of the Debian packages: who builds them, with an address that reaches them")

set(CPACK_PACKAGE_NAME vex)
set(CPACK_PACKAGE_VENDOR "The vex developers")
set(CPACK_PACKAGE_CONTACT "${VEX_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES OFF)  # the debug-symbol packages strip what they take the symbols from

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libraries development programs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE vex)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # for the libraries' package, the one with any
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack/DebugPackages.cmake)

# The packages' version: ours, then the revision of the packaging, from the newest entry of
# their Debian changelog (installed as changelog.Debian.gz beside our own changelog.gz).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog vex_deb_entry LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
if(NOT vex_deb_entry MATCHES "^vex \\(${PROJECT_VERSION}-([0-9A-Za-z.+~]+)\\) ")
    message(FATAL_ERROR "cmake/debian/changelog: its newest entry is not for version "
                        "${PROJECT_VERSION} (\"vex (${PROJECT_VERSION}-1) unstable; ...\")")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
set(vex_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# The descriptions' lines as dpkg shows them (at most 79 characters); an empty line is a new
# paragraph.
string(CONCAT vex_common_text
    "Vex is a C++20 library of text-mode screens, menus, fields, forms, dates\n"
    "and a record manager (local files in SQLite, or tables on a PostgreSQL\n"
    "server) for single-user business programs, with a headless machine for\n"
    "the programs' unit tests.")

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${VEX_LIB_PACKAGE})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "text-mode screens, forms and record files - shared libraries\n"
    "${vex_common_text}\n\n"
    "This package holds the shared libraries, one for each of the library's\n"
    "groups.")
# SQLite is named as libpq is, in case the storage opens it at run time; the server storage
# opens libpq only when a program names a server, so the libraries recommend it.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_DEPENDS "libsqlite3-0")
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_RECOMMENDS "libpq5")
# A program built against 0.2.0 runs with any later 0.2.x (the SONAME changes with the interface).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deb/libraries/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/deb/libraries/triggers)


# What a program of one's own links beside the library: the development packages of the system
# libraries the build looked up for the groups' link interfaces (none with shared libraries).
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${VEX_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "text-mode screens, forms and record files - development files\n"
    "${vex_common_text}\n\n"
    "This package holds the headers (included as vex/<group>/file.h), the\n"
    "CMake package (find_package(vex): one imported target per group) and the\n"
    "pkg-config files (vex, vex-testing) for building programs on the library.")
set(vex_dev_depends "${VEX_LIB_PACKAGE} (= ${vex_deb_version})")
foreach(prefix ${vex_modules})
    get_property(module_package GLOBAL PROPERTY VEX_MODULE_${prefix})
    list(GET module_package 1 package)
    list(APPEND vex_dev_depends ${package})
endforeach()
list(JOIN vex_dev_depends ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS ${VEX_PROGRAMS_PACKAGE})

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${VEX_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "text-mode business programs: vexdemo, vexform, mkcust and vexrec\n"
    "${vex_common_text}\n\n"
    "This package holds the programs built on it: the demonstration programs\n"
    "vexdemo and vexform, the customer file maker mkcust and the record-file\n"
    "tool vexrec (save, load, check, copy), with their manual pages, the\n"
    "demonstration's VEXDEMO.BAS, the guide, the documents and the example\n"
    "programs.")
# The programs' own libraries at run time, libpq included (opened at run time, so dpkg-shlibdeps
# does not see it).
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
    "${VEX_LIB_PACKAGE} (= ${vex_deb_version}), libsqlite3-0, libtinfo6, libpq5")

# lintian's overrides, each tag with the reason it does not apply written beside it
# (cmake/debian/*lintian-overrides); for the packages only, not a plain install.
foreach(component_package libraries:${VEX_LIB_PACKAGE} development:${VEX_DEV_PACKAGE}
                          programs:${VEX_PROGRAMS_PACKAGE})
    string(REPLACE ":" ";" component_package ${component_package})
    list(GET component_package 0 component)
    list(GET component_package 1 package)
    set(overrides "")
    foreach(file lintian-overrides ${component}.lintian-overrides)
        if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/debian/${file})
            file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/${file} text)
            string(REPLACE "@package@" ${package} text "${text}")
            string(APPEND overrides "${text}")
        endif()
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deb/${component}/${package} "${overrides}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/${component}/${package}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component}
            EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProject.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

include(CPack)
