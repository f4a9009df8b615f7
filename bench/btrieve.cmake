# The library's record-manager call against raw SQLite with the same durability.
if(NOT TARGET PkgConfig::SQLITE3)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
endif()
add_executable(btrieve_bench ${CMAKE_CURRENT_LIST_DIR}/btrieve_bench.cpp)
target_compile_options(btrieve_bench PRIVATE ${VEX_WARNINGS})
target_link_libraries(btrieve_bench PRIVATE vex::btrieve vex::recmgr vex::testing benchmark::benchmark
                                            PkgConfig::SQLITE3)

# How the record manager's costs grow with the file and with duplicates, on SQLite and (when a
# server is named) PostgreSQL.
if(NOT TARGET PkgConfig::LIBPQ)
    pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)
endif()
add_executable(recmgr_scale_bench ${CMAKE_CURRENT_LIST_DIR}/recmgr_scale_bench.cpp)
target_compile_options(recmgr_scale_bench PRIVATE ${VEX_WARNINGS})
target_link_libraries(recmgr_scale_bench PRIVATE vex::recmgr PkgConfig::SQLITE3 PkgConfig::LIBPQ)

# One durable insert and one Get Equal, counted under callgrind by bench/btrieve_instructions.py.
add_executable(btrieve_instructions ${CMAKE_CURRENT_LIST_DIR}/btrieve_instructions.cpp)
target_compile_options(btrieve_instructions PRIVATE ${VEX_WARNINGS})
target_link_libraries(btrieve_instructions PRIVATE vex::btrieve vex::recmgr vex::testing
                                                   benchmark::benchmark PkgConfig::SQLITE3)
