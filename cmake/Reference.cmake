# The library's reference (docs/reference/Doxyfile), built with -DVEX_REFERENCE=ON by the target
# `reference` and installed as HTML under the documentation folder (share/doc/vex/reference).
option(VEX_REFERENCE "Build and install the library's reference (needs doxygen)" OFF)
if(VEX_REFERENCE)
    find_program(VEX_DOXYGEN doxygen)
    if(NOT VEX_DOXYGEN)
        message(FATAL_ERROR "doxygen was not found: install the Debian package doxygen "
                            "(tools/deps/test/docs.txt), or configure with -DVEX_REFERENCE=OFF")
    endif()
    set(vex_reference_dir ${CMAKE_CURRENT_BINARY_DIR}/reference)
    add_custom_target(reference ALL
        COMMAND ${CMAKE_COMMAND} -E env VEX_REFERENCE_OUT=${vex_reference_dir} ${VEX_DOXYGEN}
                docs/reference/Doxyfile
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "The library's reference (doxygen)" VERBATIM)
    install(DIRECTORY ${vex_reference_dir}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference)
endif()
