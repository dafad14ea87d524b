# Turns an export list (see ExportList.cmake) into a module-definition file
# for the 32-bit Windows linker: each export under its specified name, bound
# to the compiler's symbol of the function (a callee-pops function is
# "name@N" there). A DLL linked with it exports exactly these names.
#
# In a list with exports by ordinal, the named exports take the numbers after
# the highest of them (the linker would fill the gaps between them), so a
# number that the list does not give binds nothing.
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
export_list_read(${IN} entries)
set(next 0)
foreach(entry IN LISTS entries)
  export_entry_parts(${entry} name symbol exported)
  if(name MATCHES "^ordinal_([0-9]+)$")
    if(CMAKE_MATCH_1 GREATER_EQUAL next)
      math(EXPR next "${CMAKE_MATCH_1} + 1")
    endif()
  endif()
endforeach()
set(body "LIBRARY \"${LIBRARY}\"\nEXPORTS\n")
foreach(entry IN LISTS entries)
  export_entry_parts(${entry} name symbol exported)
  set(number "")
  if(name MATCHES "^ordinal_([0-9]+)$")
    string(APPEND body "  ${symbol} @${CMAKE_MATCH_1} NONAME\n")
    continue()
  elseif(next GREATER 0)
    set(number " @${next}")
    math(EXPR next "${next} + 1")
  endif()
  if(exported STREQUAL symbol)
    string(APPEND body "  ${exported}${number}\n")
  else()
    string(APPEND body "  ${exported} = ${symbol}${number}\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
