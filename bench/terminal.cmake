# The terminal renderer: bytes per menu-bar move, start to a drawn menu, the cost of a frame.
if(TARGET vex_terminal AND TARGET vex_frame)
    add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
    target_compile_options(terminal_bench PRIVATE ${VEX_WARNINGS})
    target_link_libraries(terminal_bench PRIVATE vex::terminal vex::frame benchmark::benchmark)
endif()
