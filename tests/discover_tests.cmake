# Runs after each link of the test executable: lists its tests once and writes OUT_FILE, one
# CTest test per gtest test under the label whose filter selects it (label_table.cmake).
# Tests no label selects are left out here; the test every_test_has_a_label reports them.
include(${CMAKE_CURRENT_LIST_DIR}/label_table.cmake)
velmorin_label_tests()
set(script "")
foreach(name label IN ZIP_LISTS TEST_NAMES TEST_LABELS)
  string(APPEND script
    "add_test([=[${name}]=] [==[${TEST_BINARY}]==] [==[--gtest_filter=${name}]==] "
    "--gtest_also_run_disabled_tests)\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] "
    "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] LABELS ${label} "
    "ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)\n")
endforeach()
file(WRITE "${OUT_FILE}" "${script}")
