# Turns an export list (see ExportList.cmake) into a linker version script
# that makes exactly its plain names global.
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
export_list_read(${IN} entries)
set(body "{\n  global:\n")
foreach(entry IN LISTS entries)
  export_entry_parts(${entry} name symbol exported)
  string(APPEND body "    ${name};\n")
endforeach()
string(APPEND body "  local:\n    *;\n};\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
