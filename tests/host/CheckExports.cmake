# cmake -DLIBRARY=<so> -DNM=<nm> -DEXPECTED=<a;b;c> -P CheckExports.cmake
# Fails unless the defined dynamic symbols of LIBRARY are exactly EXPECTED, or when any symbol
# of LIBRARY names the reference (literal) path.
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" _lines "${_out}")
set(_symbols "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    string(REGEX REPLACE "@.*$" "" _name "${CMAKE_MATCH_1}")
    list(APPEND _symbols "${_name}")
  endif()
endforeach()
list(SORT _symbols)
set(_expected ${EXPECTED})
list(SORT _expected)
if(NOT _symbols STREQUAL _expected)
  message(FATAL_ERROR "exported: ${_symbols}\nexpected: ${_expected}")
endif()
message(STATUS "exported: ${_symbols}")

# The reference per-frame path is built into the tests and benchmarks only: no symbol of the
# library (exported or not) names it.
execute_process(COMMAND "${NM}" -C "${LIBRARY}" OUTPUT_VARIABLE _all RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*[Ll]iteral[^\n]*" _literal "${_all}")
if(_literal)
  message(FATAL_ERROR "the bundle holds the reference path: ${_literal}")
endif()
