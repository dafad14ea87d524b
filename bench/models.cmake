# Model plug-ins: cost of one evaluation sequence, loaded as the kernel loads
# them. A plug-in is measured when its deliverable is part of the build.
if(TARGET loadrig)
  add_executable(bench_models ${CMAKE_CURRENT_LIST_DIR}/models_bench.cpp)
  target_link_libraries(bench_models PRIVATE benchmark::benchmark test_support model_interface)
  add_dependencies(bench_models loadrig)
endif()
