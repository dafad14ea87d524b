# Kernel overhead: a whole loadrig run stepped through execStepFkt against a
# bare loop that makes the same plug-in calls without the kernel.
if(TARGET loadrig)
  add_executable(bench_kernel_run ${CMAKE_CURRENT_LIST_DIR}/kernel_run.cpp)
  target_link_libraries(bench_kernel_run PRIVATE benchmark::benchmark test_support model_interface)
  add_dependencies(bench_kernel_run kinetra loadrig)
endif()
