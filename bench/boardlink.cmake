# Board link: round trips of clib_set_float64 + clib_get_float64 through the
# simulated board against a bare memcpy + condition-variable handoff.
add_executable(bench_boardlink ${CMAKE_CURRENT_LIST_DIR}/boardlink_bench.cpp)
target_link_libraries(bench_boardlink PRIVATE benchmark::benchmark test_support board_sim_control
                      Threads::Threads)
add_dependencies(bench_boardlink rtlink dsp32 dscoml32)
