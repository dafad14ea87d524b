# Scene-graph bridge: what a call of a cheap export costs the host, the
# export's armour (platform/host_call.h) included, loaded and bound by name.
if(TARGET scenebridge)
  find_package(Coin CONFIG REQUIRED)
  add_executable(bench_scenebridge_calls ${CMAKE_CURRENT_LIST_DIR}/scenebridge_calls.cpp)
  target_link_libraries(bench_scenebridge_calls PRIVATE benchmark::benchmark_main test_support
                        Coin::Coin)
  add_dependencies(bench_scenebridge_calls scenebridge)
endif()
