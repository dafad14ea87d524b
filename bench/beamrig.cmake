# The cantilever-beam plug-in: cost of one evaluation sequence and of one
# output point, loaded by file name as the kernel loads it.
if(TARGET beamrig)
  add_executable(bench_beamrig ${CMAKE_CURRENT_LIST_DIR}/beamrig_bench.cpp)
  target_link_libraries(bench_beamrig PRIVATE benchmark::benchmark test_support model_interface)
  add_dependencies(bench_beamrig beamrig)
endif()
