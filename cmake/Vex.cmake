# Helpers shared by every folder: one static library per routine group, one test executable
# per folder's tests.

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

# vex_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# The target is vex_NAME with the alias vex::NAME; headers are included as "vex/NAME/file.h".
function(vex_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(vex_${name} STATIC ${ARG_SOURCES})
    add_library(vex::${name} ALIAS vex_${name})
    target_include_directories(vex_${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
        $<INSTALL_INTERFACE:include>)
    target_compile_options(vex_${name} PRIVATE ${VEX_WARNINGS})
    target_link_libraries(vex_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(vex_${name} PROPERTIES EXPORT_NAME ${name})
    set_property(GLOBAL APPEND PROPERTY VEX_LIBRARIES vex_${name})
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
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
