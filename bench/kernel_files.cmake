# The kernel's file layer: ASCII_IO writer rows against a plain printf loop.
add_executable(bench_kernel_files ${CMAKE_CURRENT_LIST_DIR}/kernel_files.cpp)
target_link_libraries(bench_kernel_files PRIVATE kinetra_core benchmark::benchmark)
