# The engine library of the Windows build, libcore.dll, opened at run time from the executable's
# folder. The client compiles against the engine's C header alone (velmorin_engine_api).
#
# Where the DLL comes from: VELMORIN_WINDOWS_ENGINE_DLL names a libcore.dll built elsewhere, which
# is copied beside the executable and installed with it. Empty: no engine ships, and the client
# starts without one (connecting then fails with the engine's load error).
add_library(velmorin_engine_api INTERFACE)
target_include_directories(velmorin_engine_api INTERFACE ${PROJECT_SOURCE_DIR}/engine/include)

set(VELMORIN_WINDOWS_ENGINE_DLL "" CACHE FILEPATH "A libcore.dll to ship beside velmorinvpn.exe")
if(VELMORIN_WINDOWS_ENGINE_DLL)
  set(engine_copy ${CMAKE_BINARY_DIR}/bin/libcore.dll)
  add_custom_command(OUTPUT ${engine_copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${VELMORIN_WINDOWS_ENGINE_DLL} ${engine_copy}
    DEPENDS ${VELMORIN_WINDOWS_ENGINE_DLL}
    COMMENT "Copying the engine library")
  add_custom_target(velmorin_engine_windows ALL DEPENDS ${engine_copy})
  install(FILES ${engine_copy} DESTINATION .)
endif()

# The Wintun driver's wintun.dll (the VPN mode), shipped beside the executable when
# VELMORIN_WINDOWS_WINTUN_DLL names one (scripts/windows/build.sh: VELMORIN_WINTUN_DLL, or the
# driver's release fetched and checked by scripts/windows/wintun.sh). Empty: none ships, and the
# VPN mode is refused with the reason and how to add it.
set(VELMORIN_WINDOWS_WINTUN_DLL "" CACHE FILEPATH "The Wintun driver's wintun.dll (amd64) to ship")
if(VELMORIN_WINDOWS_WINTUN_DLL)
  set(wintun_copy ${CMAKE_BINARY_DIR}/bin/wintun.dll)
  add_custom_command(OUTPUT ${wintun_copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${VELMORIN_WINDOWS_WINTUN_DLL} ${wintun_copy}
    DEPENDS ${VELMORIN_WINDOWS_WINTUN_DLL}
    COMMENT "Copying the Wintun driver's wintun.dll")
  add_custom_target(velmorin_wintun_windows ALL DEPENDS ${wintun_copy})
  install(FILES ${wintun_copy} DESTINATION .)
endif()
