# The engine library of the Windows build, libcore.dll, opened at run time from the executable's
# folder. The client compiles against the engine's C header alone (velmorin_engine_api).
#
# Where the DLL comes from: VELMORIN_WINDOWS_ENGINE_DLL names a libcore.dll built elsewhere, which
# is copied beside the executable and installed with it. Empty: no engine ships, and the client
# starts without one (connecting then fails with the engine's load error).
add_library(velmorin_engine_api INTERFACE)
target_include_directories(velmorin_engine_api INTERFACE ${PROJECT_SOURCE_DIR}/engine/include)

# Copies `file` beside the executable as `name` (target `target`) and installs it with it.
function(velmorin_ship_beside target file name comment)
  set(copy ${CMAKE_BINARY_DIR}/bin/${name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    DEPENDS ${file}
    COMMENT "${comment}")
  add_custom_target(${target} ALL DEPENDS ${copy})
  install(FILES ${copy} DESTINATION .)
endfunction()

set(VELMORIN_WINDOWS_ENGINE_DLL "" CACHE FILEPATH "A libcore.dll to ship beside velmorinvpn.exe")
if(VELMORIN_WINDOWS_ENGINE_DLL)
  velmorin_ship_beside(velmorin_engine_windows ${VELMORIN_WINDOWS_ENGINE_DLL} libcore.dll
                       "Copying the engine library")
endif()

# The Wintun driver's wintun.dll (the VPN mode), shipped beside the executable when
# VELMORIN_WINDOWS_WINTUN_DLL names one (scripts/windows/build.sh: VELMORIN_WINTUN_DLL, or the
# driver's release fetched and checked by scripts/windows/wintun.sh). Empty: none ships, and the
# VPN mode is refused with the reason and how to add it.
set(VELMORIN_WINDOWS_WINTUN_DLL "" CACHE FILEPATH "The Wintun driver's wintun.dll (amd64) to ship")
if(VELMORIN_WINDOWS_WINTUN_DLL)
  velmorin_ship_beside(velmorin_wintun_windows ${VELMORIN_WINDOWS_WINTUN_DLL} wintun.dll
                       "Copying the Wintun driver's wintun.dll")
endif()
