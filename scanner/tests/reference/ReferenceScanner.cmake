# reference_scanner_sources(<out-var> <name> [flex options...])
#   Generates the flex reference scanner from smalltalk_rules.l into the
#   current binary folder as <name>.c and returns the sources to compile.
set(SCANNER_REFERENCE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(reference_scanner_sources out name)
  find_program(FLEX_PROGRAM flex REQUIRED)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}.c)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${FLEX_PROGRAM} ${ARGN} -o ${generated} ${SCANNER_REFERENCE_DIR}/smalltalk_rules.l
    DEPENDS ${SCANNER_REFERENCE_DIR}/smalltalk_rules.l
    COMMENT "flex reference scanner ${name}")
  # Generated code: its own warnings are not ours to fix.
  set_source_files_properties(${generated} PROPERTIES
    COMPILE_OPTIONS "-w" INCLUDE_DIRECTORIES ${SCANNER_REFERENCE_DIR})
  set(${out} ${generated} PARENT_SCOPE)
endfunction()
