# Runs after each link of the test executable: lists its tests once and writes OUT_FILE, one
# CTest test per gtest test under the label whose filter selects it (label_table.cmake).
# Tests no label selects are left out here; the test every_test_has_a_label reports them.
# TEST_EMULATOR runs the executable where it cannot run by itself (Wine for the Windows build),
# whose tests all carry EXTRA_LABEL as well. LEFT_OUT names a file of tests not to register
# (one "Suite.Name" a line, # starts a comment).
include(${CMAKE_CURRENT_LIST_DIR}/label_table.cmake)
velmorin_label_tests()
set(left_out "")
if(LEFT_OUT)
  file(STRINGS "${LEFT_OUT}" left_out REGEX "^[^#]")
endif()
set(script "")
set(emulator "")
if(TEST_EMULATOR)
  set(emulator "[==[${TEST_EMULATOR}]==] ")
endif()
foreach(name label IN ZIP_LISTS TEST_NAMES TEST_LABELS)
  list(FIND left_out "${name}" at)
  if(at GREATER -1)
    continue()
  endif()
  if(EXTRA_LABEL)
    string(APPEND label ";${EXTRA_LABEL}")
  endif()
  string(APPEND script
    "add_test([=[${name}]=] ${emulator}[==[${TEST_BINARY}]==] [==[--gtest_filter=${name}]==] "
    "--gtest_also_run_disabled_tests)\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] "
    "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] LABELS \"${label}\" "
    "ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)\n")
  # The setup program's tests install for the user, whose keys they share: one at a time.
  if(name MATCHES "^WindowsTools(Setup|UpdateRoad)\\.")
    string(APPEND script
      "set_tests_properties([=[${name}]=] PROPERTIES RESOURCE_LOCK user_installation)\n")
  endif()
endforeach()
file(WRITE "${OUT_FILE}" "${script}")
