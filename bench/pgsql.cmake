# The record manager on a PostgreSQL server against raw libpq with the same durability. Runs
# against RECMGR_SERVER or RECMGR_TEST_SERVER (tools/pg-test-server.sh run build/bench/pgsql_bench).
if(NOT TARGET PkgConfig::LIBPQ)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)
endif()
add_executable(pgsql_bench ${CMAKE_CURRENT_LIST_DIR}/pgsql_bench.cpp)
target_compile_options(pgsql_bench PRIVATE ${VEX_WARNINGS})
target_link_libraries(pgsql_bench PRIVATE vex::btrieve vex::recmgr vex::testing benchmark::benchmark
                                          PkgConfig::LIBPQ)
