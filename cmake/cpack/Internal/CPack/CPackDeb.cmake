# CPack's Debian generator as the vex packages use it (found first through CMAKE_MODULE_PATH,
# which cmake/CPackProject.cmake.in sets): the generator's own script, with three changes.

# Each package's description begins with its own summary line, so the project's summary is not
# put before it.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

# dpkg-shlibdeps finds the libraries the programs and the libraries themselves link in the
# libraries' package being made (their own dependency is named by hand).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}/libraries${CPACK_PACKAGING_INSTALL_PREFIX}/${VEX_DEB_LIBDIR}")

include(${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake)

# The libraries' package runs ldconfig through its trigger (its triggers file), as Debian
# packages do, not through postinst and postrm scripts.
set(GEN_CPACK_DEBIAN_GENERATE_POSTINST 0)
set(GEN_CPACK_DEBIAN_GENERATE_POSTRM 0)

# A package named by hand (cmake/Package.cmake) that dpkg-shlibdeps names too, with the version
# it needs, is listed once: with that version.
string(REPLACE ", " ";" vex_depends "${GEN_CPACK_DEBIAN_PACKAGE_DEPENDS}")
set(vex_kept "")
foreach(dep ${vex_depends})
    set(vex_versioned FALSE)
    foreach(other ${vex_depends})
        string(FIND "${other}" "${dep} (" vex_at)
        if(vex_at EQUAL 0)
            set(vex_versioned TRUE)
        endif()
    endforeach()
    if(NOT vex_versioned)
        list(APPEND vex_kept "${dep}")
    endif()
endforeach()
list(JOIN vex_kept ", " GEN_CPACK_DEBIAN_PACKAGE_DEPENDS)
