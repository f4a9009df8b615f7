# vexbrowse's list on a file of a million records: open to the first page, PgDn, the bytes of a
# Down.
add_executable(vexbrowse_bench ${CMAKE_CURRENT_LIST_DIR}/vexbrowse_bench.cpp)
target_compile_options(vexbrowse_bench PRIVATE ${VEX_WARNINGS})
target_link_libraries(vexbrowse_bench PRIVATE vex::vexbrowse_screens vex::recmgr vex::terminal
                                              vex::testing)
