# Source scanner: tokens per second of libscanner.so against flex-generated
# scanners for the same rules (flex's default compressed tables and its full
# tables, -Cf), each behind the same two exports and loaded the same way.
include(${PROJECT_SOURCE_DIR}/scanner/tests/reference/ReferenceScanner.cmake)
set(flex_scanner_dir ${CMAKE_CURRENT_BINARY_DIR}/flexscanner)
foreach(variant default full)
  if(variant STREQUAL "full")
    reference_scanner_sources(flex_c scanner_flex_${variant} -Cf)
  else()
    reference_scanner_sources(flex_c scanner_flex_${variant})
  endif()
  add_library(bench_flexscanner_${variant} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/scanner_flex_module.c ${flex_c})
  target_link_libraries(bench_flexscanner_${variant} PRIVATE scanner_headers)
  target_include_directories(bench_flexscanner_${variant} PRIVATE ${SCANNER_REFERENCE_DIR})
  set_target_properties(bench_flexscanner_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME flexscanner_${variant}
    LIBRARY_OUTPUT_DIRECTORY ${flex_scanner_dir}
    C_VISIBILITY_PRESET hidden)
endforeach()

add_executable(bench_scanner ${CMAKE_CURRENT_SOURCE_DIR}/scanner_bench.cpp)
target_link_libraries(bench_scanner PRIVATE benchmark::benchmark test_support scanner_headers)
target_compile_definitions(bench_scanner PRIVATE FLEX_SCANNER_DIR="${flex_scanner_dir}")
add_dependencies(bench_scanner scanner bench_flexscanner_default bench_flexscanner_full)
