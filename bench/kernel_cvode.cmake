# The stiff method: a whole run through libkinetra.so (commands and
# execStepFkt) against a direct CVODE loop over the same plug-in's
# right-hand side with the same solver settings and output times.
if(TARGET loadrig AND TARGET kinetra)
  find_package(SUNDIALS REQUIRED)
  add_executable(bench_kernel_cvode ${CMAKE_CURRENT_LIST_DIR}/kernel_cvode.cpp)
  target_link_libraries(bench_kernel_cvode PRIVATE benchmark::benchmark test_support
    model_interface SUNDIALS::cvode_shared SUNDIALS::nvecserial_shared
    SUNDIALS::sunlinsolspgmr_shared)
  add_dependencies(bench_kernel_cvode kinetra loadrig)
  if(TARGET test_decay)
    add_dependencies(bench_kernel_cvode test_decay)
  endif()
endif()
