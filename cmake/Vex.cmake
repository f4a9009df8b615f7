# Helpers shared by every folder: one library per routine group (static, or shared with
# BUILD_SHARED_LIBS=ON), one test executable per folder's tests, and the lookup of the system
# libraries the groups need.

set(VEX_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::string concatenation at -O3 as overlapping copies (a known false
    # alarm in its inlined library code).
    list(APPEND VEX_WARNINGS -Wno-restrict)
endif()
if(VEX_WERROR)
    list(APPEND VEX_WARNINGS -Werror)
endif()
if(VEX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# vex_require_module(PREFIX MODULE DEBIAN_PACKAGE): the pkg-config module MODULE as the imported
# target PkgConfig::PREFIX (and PREFIX_FOUND set). A missing module stops the configure and names
# the Debian package that provides it: the build never leaves a part out silently.
find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
    message(FATAL_ERROR "pkg-config was not found: install the Debian package pkg-config")
endif()
macro(vex_require_module prefix module package)
    if(NOT TARGET PkgConfig::${prefix})
        pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
    endif()
    # Remembered for the installed package's own lookups (vexConfig.cmake, vex.pc).
    set_property(GLOBAL PROPERTY VEX_MODULE_${prefix} "${module};${package}")
    if(NOT TARGET PkgConfig::${prefix})
        message(FATAL_ERROR "${module} was not found (pkg-config module ${module}): install the "
                            "Debian package ${package}; tools/setup.sh installs every package "
                            "the build needs")
    endif()
endmacro()

# Shared libraries show only the declarations marked VEX_API (vex/pc/api.h); everything else
# stays inside the library.
set(VEX_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# vex_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# The target is vex_NAME (file libvex_NAME) with the alias vex::NAME; headers are included as
# "vex/NAME/file.h". It is installed and exported as vex::NAME.
function(vex_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(vex_${name} ${ARG_SOURCES})
    add_library(vex::${name} ALIAS vex_${name})
    target_include_directories(vex_${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
        $<INSTALL_INTERFACE:include>)
    # The headers need C++20: a program built on them gets it whatever its own standard.
    target_compile_features(vex_${name} PUBLIC cxx_std_20)
    target_compile_options(vex_${name} PRIVATE ${VEX_WARNINGS})
    target_link_libraries(vex_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(vex_${name} PROPERTIES
        EXPORT_NAME ${name}
        VERSION ${PROJECT_VERSION}
        SOVERSION ${VEX_SOVERSION}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    set_property(GLOBAL APPEND PROPERTY VEX_LIBRARIES vex_${name})
endfunction()

# vex_internal_headers(HEADER ...): headers of the calling folder's group that belong to its
# insides (included by its own sources, its tests and the programs built here), not to the
# library's interface: they are not installed, and no installed header may include one.
function(vex_internal_headers)
    foreach(header ${ARGN})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            message(FATAL_ERROR "vex_internal_headers: ${CMAKE_CURRENT_SOURCE_DIR}/${header} "
                                "does not exist")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY VEX_INTERNAL_HEADERS ${ARGN})
endfunction()

# vex_man_page(PAGE): installs the manual page man/PAGE (a name ending in .<section>), compressed
# as Debian keeps manual pages (gzip -9n: no name or time stamp, the same bytes every build).
function(vex_man_page page)
    string(REGEX MATCH "[0-9]$" section ${page})
    set(source ${PROJECT_SOURCE_DIR}/man/${page})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${source} ${compressed}
        DEPENDS ${source} VERBATIM)
    add_custom_target(man_${page} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT programs)
endfunction()

# vex_program_library(NAME SOURCES ... [DEPS ...]): a program's own parts, shared by its main and
# its tests; built like a group but neither installed nor exported.
function(vex_program_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(vex_${name} STATIC ${ARG_SOURCES})
    add_library(vex::${name} ALIAS vex_${name})
    target_include_directories(vex_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(vex_${name} PRIVATE ${VEX_WARNINGS})
    target_link_libraries(vex_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vex_test(NAME SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(vex_test name)
    if(NOT VEX_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VEX_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vex::testing GTest::gtest GTest::gtest_main
                                          GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
