# One program across a failover: the primary's loss to its first change answered 0 on the
# promoted standby, beside the promotion itself
# (tools/pg-test-pair.sh run build/bench/failover_bench). Google Benchmark only for the shared
# customer program of bench/customer_program.h.
add_executable(failover_bench ${CMAKE_CURRENT_LIST_DIR}/failover_bench.cpp)
target_compile_options(failover_bench PRIVATE ${VEX_WARNINGS})
target_compile_definitions(failover_bench PRIVATE
                           VEX_PG_PAIR_SCRIPT="${PROJECT_SOURCE_DIR}/tools/pg-test-pair.sh")
target_link_libraries(failover_bench PRIVATE vex::btrieve vex::recmgr vex::testing benchmark::benchmark)
