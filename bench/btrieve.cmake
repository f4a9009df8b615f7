# The library's record-manager call against raw SQLite with the same durability.
if(NOT TARGET PkgConfig::SQLITE3)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
endif()
add_executable(btrieve_bench ${CMAKE_CURRENT_LIST_DIR}/btrieve_bench.cpp)
target_compile_options(btrieve_bench PRIVATE ${VEX_WARNINGS})
target_link_libraries(btrieve_bench PRIVATE vex::btrieve vex::recmgr vex::testing benchmark::benchmark
                                            PkgConfig::SQLITE3)
