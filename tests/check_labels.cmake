# Lists the tests that no label's filter selects; any such test fails this check.
execute_process(COMMAND ${TEST_BINARY} --gtest_list_tests "--gtest_filter=-${LABELLED}"
  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing tests failed: ${rc}")
endif()
string(REGEX MATCHALL "[^\n]+\\.\n" suites "${listed}")
if(suites)
  message(FATAL_ERROR "test suites without a CTest label (add them to tests/CMakeLists.txt): ${suites}")
endif()
