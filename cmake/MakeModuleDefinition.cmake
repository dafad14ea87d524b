# Turns an export list (see ExportList.cmake) into a module-definition file
# for the 32-bit Windows linker: each export under its specified name, bound
# to the compiler's symbol of the function (a callee-pops function is
# "name@N" there). A DLL linked with it exports exactly these names.
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
export_list_read(${IN} entries)
set(body "LIBRARY \"${LIBRARY}\"\nEXPORTS\n")
foreach(entry IN LISTS entries)
  export_entry_parts(${entry} name symbol exported)
  if(name MATCHES "^ordinal_([0-9]+)$")
    string(APPEND body "  ${symbol} @${CMAKE_MATCH_1} NONAME\n")
  elseif(exported STREQUAL symbol)
    string(APPEND body "  ${exported}\n")
  else()
    string(APPEND body "  ${exported} = ${symbol}\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
