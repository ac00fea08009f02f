# The Windows build's own parts (included by CMakeLists.txt when cross-building for Windows).
#
# Go: the same sources for GOOS=windows with the mingw C compiler. Debian's x/sys package leaves
# out its windows/ folder; its source package has it, unpacked by scripts/windows/engine-deps.sh
# into the machine's cache and put ahead of Debian's Go libraries. WireGuard's tun package
# imports golang.zx2c4.com/wintun, which is our own v2ray/wintun over wintun.dll.
set(velmorin_cache_home "$ENV{XDG_CACHE_HOME}")
if(NOT velmorin_cache_home)
  set(velmorin_cache_home "$ENV{HOME}/.cache")
endif()
file(GLOB velmorin_xsys_found LIST_DIRECTORIES true
     "${velmorin_cache_home}/velmorin-windows/src/golang-golang-x-sys-*")
list(FILTER velmorin_xsys_found EXCLUDE REGEX "\\.(tar\\..*|dsc)$")
list(SORT velmorin_xsys_found)
list(POP_BACK velmorin_xsys_found velmorin_xsys_default)
set(VELMORIN_GO_XSYS_SOURCE "${velmorin_xsys_default}" CACHE PATH
    "Debian's golang-golang-x-sys source (with windows/), from scripts/windows/engine-deps.sh")
if(NOT EXISTS "${VELMORIN_GO_XSYS_SOURCE}/windows/syscall_windows.go")
  message(FATAL_ERROR "The Windows engine needs the source of golang.org/x/sys with its windows/ "
                      "folder: run scripts/windows/engine-deps.sh (or set VELMORIN_GO_XSYS_SOURCE).")
endif()
set(velmorin_windows_gopath ${CMAKE_BINARY_DIR}/engine-go/windows-gopath)
file(MAKE_DIRECTORY ${velmorin_windows_gopath}/src/golang.org/x ${velmorin_windows_gopath}/src/golang.zx2c4.com)
file(CREATE_LINK ${VELMORIN_GO_XSYS_SOURCE} ${velmorin_windows_gopath}/src/golang.org/x/sys SYMBOLIC)
file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/v2ray/wintun ${velmorin_windows_gopath}/src/golang.zx2c4.com/wintun SYMBOLIC)
# Later assignments win in `cmake -E env`: this GOPATH replaces the one of VELMORIN_GO_ENV.
set(VELMORIN_GO_WINDOWS_ENV
    GOPATH=${velmorin_windows_gopath}:${CMAKE_BINARY_DIR}/engine-go/gopath:/usr/share/gocode
    GOOS=windows GOARCH=amd64 CC=${CMAKE_C_COMPILER} CXX=${CMAKE_CXX_COMPILER})

get_filename_component(velmorin_mingw_bin "${CMAKE_C_COMPILER}" DIRECTORY)
find_program(VELMORIN_MINGW_OBJCOPY x86_64-w64-mingw32-objcopy HINTS ${velmorin_mingw_bin} REQUIRED)
find_program(VELMORIN_MINGW_OBJDUMP x86_64-w64-mingw32-objdump HINTS ${velmorin_mingw_bin} REQUIRED)

# nlohmann-json is headers only: the Windows SDK's when it has it, else Debian's, seen through a
# folder of its own (the host's include folder would hide the mingw headers).
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json 3 QUIET)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(VELMORIN_HOST_NLOHMANN /usr/include/nlohmann CACHE PATH "Debian's nlohmann-json headers")
  set(velmorin_nlohmann_dir ${CMAKE_BINARY_DIR}/engine-host-headers)
  file(MAKE_DIRECTORY ${velmorin_nlohmann_dir})
  file(CREATE_LINK ${VELMORIN_HOST_NLOHMANN} ${velmorin_nlohmann_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${velmorin_nlohmann_dir}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${velmorin_nlohmann_dir})
endif()

# The library's tests under Windows (run through CMAKE_CROSSCOMPILING_EMULATOR, Wine): the export
# table, and a Windows program that drives the library through the mixed port to ss-server.
function(velmorin_engine_windows_tests)
  add_test(NAME engine_windows_exports_exactly_ten
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:velmorin_engine>
            -DOBJDUMP=${VELMORIN_MINGW_OBJDUMP} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)
  set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/../tests/engine_windows)
  add_executable(velmorin_engine_windows_test ${test_dir}/engine_windows_test.cpp)
  target_include_directories(velmorin_engine_windows_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(velmorin_engine_windows_test PRIVATE ws2_32)
  target_link_options(velmorin_engine_windows_test PRIVATE -static)
  add_test(NAME engine_windows_mixed_port
    COMMAND bash ${test_dir}/run_engine_windows_test.sh "${CMAKE_CROSSCOMPILING_EMULATOR}"
            $<TARGET_FILE:velmorin_engine_windows_test> $<TARGET_FILE:velmorin_engine>)
  # The Go tests of packages for Windows: procinfo (the owner tables of connections, for the
  # per-application rules) and iphelper (the system's rows as its headers lay them out).
  foreach(package procinfo iphelper)
    set(package_test ${CMAKE_BINARY_DIR}/bin/${package}_windows_test.exe)
    file(GLOB package_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/v2ray/${package}/*.go)
    add_custom_command(OUTPUT ${package_test}
      COMMAND ${VELMORIN_GO_ENV} ${VELMORIN_GO_WINDOWS_ENV} CGO_ENABLED=0
              ${VELMORIN_GO} test -c -trimpath -o ${package_test} velmorin/${package}
      DEPENDS ${package_sources}
      JOB_POOL velmorin_go  # engine/go_env.cmake
      COMMENT "Building the Windows tests of ${package} (Go)"
      VERBATIM)
    add_custom_target(velmorin_${package}_windows_test ALL DEPENDS ${package_test})
    add_test(NAME engine_windows_${package}
      COMMAND bash ${test_dir}/run_under_wine.sh "${CMAKE_CROSSCOMPILING_EMULATOR}" ${package_test} -test.v)
  endforeach()
  set(windows_tests engine_windows_mixed_port engine_windows_procinfo engine_windows_iphelper)
  if(VELMORIN_ENGINE_KIND STREQUAL "v2ray")
    velmorin_engine_windows_tun_test(${test_dir})
    list(APPEND windows_tests engine_windows_tun)
  endif()
  # One Wine prefix per build, whose server the runners end: one test at a time.
  set_tests_properties(${windows_tests} PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK velmorin_wine_prefix)
  set_tests_properties(engine_windows_exports_exactly_ten ${windows_tests}
                       PROPERTIES LABELS engine-windows)
endfunction()

# The VPN mode under Wine: the tests' stand-in wintun.dll (its session joined to a TUN device of
# the test), and the engine built again with the recording stand-in of the IP helper (Go tag
# velmorin_recorded_iphelper; never in libcore.dll itself), in a folder of its own.
function(velmorin_engine_windows_tun_test test_dir)
  add_library(velmorin_wintun_standin SHARED ${test_dir}/wintun_standin.c)
  set_target_properties(velmorin_wintun_standin PROPERTIES
    OUTPUT_NAME wintun PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/wintun-standin)
  target_compile_options(velmorin_wintun_standin PRIVATE -Wall -Wextra)
  target_link_libraries(velmorin_wintun_standin PRIVATE ws2_32)
  target_link_options(velmorin_wintun_standin PRIVATE -static)

  set(recorded_archive ${go_dir}/libv2core-recorded.a)
  velmorin_go_archive(velmorin_engine_recorded_go ${recorded_archive} velmorin_recorded_iphelper
                      "Building the v2ray core with the recording IP helper (Go)")
  velmorin_engine_library(velmorin_engine_recorded src/v2ray/v2ray_core.cpp
                          src/v2ray/v2ray_config.cpp src/v2ray/v2ray_probe.cpp
                          src/v2ray/v2ray_streams.cpp src/v2ray/v2ray_host.cpp)
  set_target_properties(velmorin_engine_recorded PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/recorded-iphelper
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/recorded-iphelper)
  add_dependencies(velmorin_engine_recorded velmorin_engine_recorded_go)
  target_link_libraries(velmorin_engine_recorded PRIVATE ${recorded_archive})

  add_executable(velmorin_engine_windows_tun_test ${test_dir}/engine_windows_tun_test.cpp)
  target_include_directories(velmorin_engine_windows_tun_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(velmorin_engine_windows_tun_test PRIVATE ws2_32)
  target_link_options(velmorin_engine_windows_tun_test PRIVATE -static)
  add_test(NAME engine_windows_tun
    COMMAND bash ${test_dir}/run_engine_windows_tun_test.sh "${CMAKE_CROSSCOMPILING_EMULATOR}"
            $<TARGET_FILE:velmorin_engine_windows_tun_test> $<TARGET_FILE:velmorin_engine_recorded>
            $<TARGET_FILE:velmorin_wintun_standin>)
endfunction()
