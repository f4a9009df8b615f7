# The key decoder: what turning the terminal's bytes into PC key texts costs per key.
if(TARGET vex_terminal)
    add_executable(key_decoder_bench ${CMAKE_CURRENT_LIST_DIR}/key_decoder_bench.cpp)
    target_compile_options(key_decoder_bench PRIVATE ${VEX_WARNINGS})
    target_link_libraries(key_decoder_bench PRIVATE vex::terminal benchmark::benchmark)
endif()
