# Helpers shared by every deliverable.
#
# add_deliverable(<target> SHARED|MODULE EXPORTS <file> SOURCES ...
#                 [OUTPUT_NAME <name>] [WINDOWS_NAME <name>])
#   Builds a library with hidden visibility and links it with a version script
#   made from the export list <file> (format in ExportList.cmake), so the
#   library exports exactly the listed names and nothing of the C++ runtime.
#   On 32-bit Windows the list becomes a module-definition file instead, and
#   the DLL is named <WINDOWS_NAME or OUTPUT_NAME or target>.dll.
#   The export list is also kept in the target property EXPORT_LIST for tests.
#   On Windows every deliverable also links platform_runtime: its copy of the
#   C++ runtime is taken when it is loaded and given back when it is unloaded.
#   A generated export list names the target that generates it with
#   EXPORTS_TARGET: the version script then waits for that target instead of
#   running the generator's rule a second time, concurrently with it.
function(add_deliverable target kind)
  cmake_parse_arguments(D "" "EXPORTS;EXPORTS_TARGET;OUTPUT_NAME;WINDOWS_NAME" "SOURCES" ${ARGN})
  add_library(${target} ${kind} ${D_SOURCES})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(D_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${D_OUTPUT_NAME})
  endif()
  if(kind STREQUAL "MODULE" OR WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  if(WIN32 AND D_WINDOWS_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${D_WINDOWS_NAME})
  endif()
  target_link_libraries(${target} PRIVATE platform_export)
  if(WIN32)
    # The C++ runtime in the DLL is the DLL's own: taken at load, given back
    # at unload (platform/runtime).
    target_link_libraries(${target} PRIVATE platform_runtime)
  endif()
  if(D_EXPORTS)
    get_filename_component(list_file ${D_EXPORTS} ABSOLUTE)
    if(WIN32)
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
      set(maker MakeModuleDefinition)
      get_target_property(dll_name ${target} OUTPUT_NAME)
      if(NOT dll_name)
        set(dll_name ${target})
      endif()
      set(extra -DLIBRARY=${dll_name}.dll)
    else()
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
      set(maker MakeVersionScript)
      set(extra)
    endif()
    add_custom_command(
      OUTPUT ${script}
      COMMAND ${CMAKE_COMMAND} -DIN=${list_file} -DOUT=${script} ${extra}
              -P ${PROJECT_SOURCE_DIR}/cmake/${maker}.cmake
      DEPENDS ${list_file} ${PROJECT_SOURCE_DIR}/cmake/${maker}.cmake
              ${PROJECT_SOURCE_DIR}/cmake/ExportList.cmake
      COMMENT "export list of ${target}")
    add_custom_target(${target}_map DEPENDS ${script})
    if(D_EXPORTS_TARGET)
      add_dependencies(${target}_map ${D_EXPORTS_TARGET})
    endif()
    add_dependencies(${target} ${target}_map)
    if(WIN32)
      # The names come from the definition file alone (nothing is marked
      # dllexport), so the DLL exports exactly the listed names.
      target_link_options(${target} PRIVATE "${script}" "LINKER:--no-undefined")
    else()
      target_link_options(${target} PRIVATE "LINKER:--version-script=${script}"
                          "LINKER:--no-undefined")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    set_target_properties(${target} PROPERTIES EXPORT_LIST ${list_file})
  endif()
  # No fast-math anywhere; plug-ins and kernel rely on IEEE evaluation order.
  target_compile_options(${target} PRIVATE -fno-fast-math -ffp-contract=off)
endfunction()

# add_host_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DEPENDS targets...]
#               [WINDOWS])
#   A GoogleTest executable registered with CTest. DEPENDS names deliverables
#   the test loads by file name (built before the test, not linked). The
#   Windows build builds only the tests marked WINDOWS and runs them under
#   Wine, with the DLL folder on the search path (as the vendor's and the
#   system's DLLs are for the host).
function(add_host_test name)
  cmake_parse_arguments(T "WINDOWS" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  if(WIN32 AND NOT T_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SIM_TEST_OUTPUT_DIRECTORY})
  target_link_libraries(${name} PRIVATE test_support GTest::gtest GTest::gtest_main ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(WIN32)
    windows_path(lib_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    set(environment "SIM_LIB_DIR=${lib_dir}" "WINEPATH=${lib_dir}")
  else()
    set(environment "SIM_LIB_DIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    # Labelled suites have an aggregate target each (e.g. tsan_tests), so a
    # configuration that runs only one label builds only what it needs.
    foreach(label IN LISTS T_LABELS)
      if(NOT TARGET ${label}_tests)
        add_custom_target(${label}_tests)
      endif()
      add_dependencies(${label}_tests ${name})
    endforeach()
  endif()
endfunction()

# add_fuzz_target(<name> SOURCES ... [LIBS ...] CORPUS <dir> [SECONDS n])
#   Only in the FUZZ configuration: a libFuzzer binary plus a CTest test
#   (label "fuzz") that runs it for a bounded time on the seed corpus.
function(add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  if(NOT TARGET fuzz_tests)
    add_custom_target(fuzz_tests)
  endif()
  add_dependencies(fuzz_tests ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 '${work}' '${corpus}'")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
