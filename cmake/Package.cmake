# The Debian package (cpack -G DEB in a build folder): the programs, the libraries, headers,
# CMake and pkg-config files, the manual pages and VEXDEMO.BAS, installed under /usr. The
# programs' run-time libraries come from dpkg-shlibdeps (and libpq, opened at run time, is named
# here); the development packages a program of one's own needs to link the library are
# the ones the build itself looked up (vex_modules, from Install.cmake).
set(CPACK_PACKAGE_NAME vex)
set(CPACK_PACKAGE_VENDOR "The vex developers")
set(CPACK_PACKAGE_CONTACT "The vex developers <vex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "A C++20 library of text-mode screens, menus, fields, forms, dates and a record manager for "
    "single-user business programs, with the demonstration programs vexdemo and vexform, the "
    "customer file maker mkcust and the record-file tool vexrec.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq and SQLite are opened at run time (vex/recmgr/libpq_loader.cpp, sqlite_loader.cpp), so
# dpkg-shlibdeps does not see them; the storages need them, so the package names them.
set(vex_deb_depends pkg-config libpq5 libsqlite3-0)
foreach(prefix ${vex_modules})
    get_property(module_package GLOBAL PROPERTY VEX_MODULE_${prefix})
    list(GET module_package 1 package)
    list(APPEND vex_deb_depends ${package})
endforeach()
list(JOIN vex_deb_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
