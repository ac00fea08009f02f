# Fails unless the engine library's dynamic symbol table defines exactly the ten engine exports
# as its functions. Run as: cmake -DLIBRARY=<path> -DNM=<nm> -P check_exports.cmake
set(expected changeConfigOptions generateConfig selectOutbound setup setupOnce start
    startCommandClient stop stopCommandClient urlTest)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(functions "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; T/t/W/w/i are code symbols.
  if(line MATCHES "^[0-9a-fA-F]+ [TtWwi] (.+)$")
    list(APPEND functions "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT functions)
if(NOT functions STREQUAL expected)
  message(FATAL_ERROR "exported functions differ.\nexpected: ${expected}\nfound: ${functions}")
endif()
message(STATUS "libcore.so exports exactly: ${functions}")
