# The record manager against raw SQLite with the same durability.
if(NOT TARGET PkgConfig::SQLITE3)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
endif()
add_executable(recmgr_bench ${CMAKE_CURRENT_LIST_DIR}/recmgr_bench.cpp)
target_compile_options(recmgr_bench PRIVATE ${VEX_WARNINGS})
target_link_libraries(recmgr_bench PRIVATE vex::recmgr benchmark::benchmark PkgConfig::SQLITE3)
