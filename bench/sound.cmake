# Sound device layer: cost of mixing a resampled, attenuated buffer.
add_executable(bench_sound_mix ${CMAKE_CURRENT_LIST_DIR}/sound_mix.cpp)
target_link_libraries(bench_sound_mix PRIVATE platform_sound soundcapture benchmark::benchmark_main)
