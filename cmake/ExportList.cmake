# Reads an export list: one entry per line, '#' starts a comment. An entry
# names one export as the 32-bit Windows build exports it:
#   name        caller-pops, exported as "name"
#   name@N      callee-pops with N bytes of arguments, exported as "name"
#   _name@N     callee-pops, exported under its decorated name "_name@N"
# A function named ordinal_K (either convention) is exported there by the
# ordinal K alone, without a name. Everywhere else the export is "name".
#
# export_list_read(<file> <out-var>) sets <out-var> to the entries.
function(export_list_read file out)
  file(STRINGS ${file} lines)
  set(entries)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^(_?[A-Za-z][A-Za-z0-9_]*@[0-9]+|[A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "${file}: bad export entry '${line}'")
    endif()
    list(APPEND entries ${line})
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# export_entry_parts(<entry> <name-var> <symbol-var> <exported-var>): the
# plain name, the compiler's symbol of the function on 32-bit Windows and the
# name it is exported under there.
function(export_entry_parts entry name_var symbol_var exported_var)
  if(entry MATCHES "^_([A-Za-z][A-Za-z0-9_]*)@([0-9]+)$")
    set(name ${CMAKE_MATCH_1})
    set(symbol "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
    set(exported ${entry})
  elseif(entry MATCHES "^([A-Za-z][A-Za-z0-9_]*)@([0-9]+)$")
    set(name ${CMAKE_MATCH_1})
    set(symbol ${entry})
    set(exported ${CMAKE_MATCH_1})
  else()
    set(name ${entry})
    set(symbol ${entry})
    set(exported ${entry})
  endif()
  set(${name_var} ${name} PARENT_SCOPE)
  set(${symbol_var} ${symbol} PARENT_SCOPE)
  set(${exported_var} ${exported} PARENT_SCOPE)
endfunction()
