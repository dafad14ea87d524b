# Host calls during a worker run: how long a command (setSimCmdInput,
# setSimCmdOutput, interpSimCmd) and "exec stop" take while a worker steps a
# model whose internal step costs about 8 ms (the kernel tests' slow model).
if(TARGET kinetra AND TARGET test_slow)
  add_executable(bench_kernel_host_latency ${CMAKE_CURRENT_LIST_DIR}/kernel_host_latency.cpp)
  target_link_libraries(bench_kernel_host_latency PRIVATE benchmark::benchmark test_support
    Threads::Threads)
  add_dependencies(bench_kernel_host_latency kinetra test_slow)
endif()
