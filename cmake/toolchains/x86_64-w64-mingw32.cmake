# Cross-compiling for Windows x64 with Debian's mingw-w64 compilers (the posix-thread variant: Qt and
# the C++ thread library need it).
#
# Libraries, headers and packages come only from the mingw sysroot and the Windows SDK prefix
# (scripts/windows/sdk.sh), given as VELMORIN_WINDOWS_SDK (a cache entry or the environment);
# programs only from the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VELMORIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELMORIN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELMORIN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VELMORIN_WINDOWS_SDK AND DEFINED ENV{VELMORIN_WINDOWS_SDK})
  set(VELMORIN_WINDOWS_SDK "$ENV{VELMORIN_WINDOWS_SDK}")
endif()
# try_compile projects read this file again: hand them the SDK's place.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORIN_WINDOWS_SDK)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORIN_MINGW_TRIPLE})
if(VELMORIN_WINDOWS_SDK)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${VELMORIN_WINDOWS_SDK}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
