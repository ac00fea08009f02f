# Fails when a test of TEST_BINARY belongs to no label of LABEL_TABLE (it would never run).
include(${CMAKE_CURRENT_LIST_DIR}/label_table.cmake)
velmorin_label_tests()
if(UNLABELLED)
  list(JOIN UNLABELLED "\n  " shown)
  message(FATAL_ERROR "tests without a CTest label (add their suite to tests/CMakeLists.txt):\n  ${shown}")
endif()
