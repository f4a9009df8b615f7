# The terminal renderer: bytes per menu-bar move, start to a drawn menu, the cost of a frame.
if(TARGET vex_terminal AND TARGET vex_frame)
    add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
    target_compile_options(terminal_bench PRIVATE ${VEX_WARNINGS})
    target_link_libraries(terminal_bench PRIVATE vex::terminal vex::frame benchmark::benchmark)
endif()

# The ncurses program that draws the same menu: the baseline of bench/terminal_vs_ncurses.py.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(BENCH_NCURSESW QUIET IMPORTED_TARGET ncursesw)
endif()
if(TARGET PkgConfig::BENCH_NCURSESW)
    enable_language(C)
    add_executable(ncurses_menu ${CMAKE_CURRENT_LIST_DIR}/ncurses_menu.c)
    target_compile_options(ncurses_menu PRIVATE -Wall -Wextra -Werror)
    target_link_libraries(ncurses_menu PRIVATE PkgConfig::BENCH_NCURSESW)
endif()
