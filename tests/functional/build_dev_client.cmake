# Builds the client and the development server with the development profile and the test
# inspector in a folder of their own, for the functional tests of a build that has another profile.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DDEBUG_INFO=... -DGO_JOBS=... -DJOBS=...
#         -P build_dev_client.cmake
# The compiler cache serves every file that does not read the profile's settings.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=Debug -DVELMORIN_PROFILE=dev -DVELMORIN_INSPECTOR=ON
          -DBUILD_TESTING=OFF -DVELMORIN_DEBUG_INFO=${DEBUG_INFO} -DVELMORIN_GO_JOBS=${GO_JOBS}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the development build failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel ${JOBS} --target velmorinvpn velmorin_peers
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the development client failed")
endif()
