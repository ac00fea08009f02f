#!/usr/bin/env bash
# Builds the Windows x64 client with Debian's mingw cross compiler against the Windows SDK
# (scripts/windows/sdk.sh, built first when this machine lacks the SDK of the current key):
#   build-windows/          the local profile with the Windows test executables (scripts/windows/test.sh)
#   build-windows-dev/      the development profile's client, laid out in build-windows-dev/package/
#   build-windows-engine/   the engine library libcore.dll (engine/, Release), shipped beside it
# With --release: build-windows-release/ (VELMORIN_PROFILE, default local, no test inspector),
# laid out in build-windows-release/package/.
# VELMORIN_WINDOWS_ENGINE_DLL names a libcore.dll built elsewhere to ship instead.
# The Wintun driver's wintun.dll (the VPN mode) ships when VELMORIN_WINTUN_DLL names one, or with
# VELMORIN_WINTUN_FETCH=1 from the driver's official release, fetched and checked against its
# published SHA-256 (scripts/windows/wintun.sh); otherwise none ships.
# With --installer as well: the package's signed setup program, velmorinvpn-setup-<version>.exe
# beside package/ (scripts/windows/make-installer.sh; signed by the build's code-signing folder, or
# by the one VELMORIN_CODE_SIGNING_DIR names).
# The development build's --installer also makes the next release's setup program
# (next-release/velmorinvpn-setup-<next version>.exe: the minor version and the build number one
# up), which the update road under Wine serves.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
installer=0
args=()
for arg in "$@"; do
  if [ "$arg" = --installer ]; then installer=1; else args+=("$arg"); fi
done
set -- ${args[@]+"${args[@]}"}
release=0
case "${1:-}" in
  --release) release=1 ;;
  "") ;;
  *) echo "usage: $0 [--release]" >&2; exit 2 ;;
esac

bash scripts/windows/sdk.sh
sdk=$(bash scripts/windows/sdk.sh --prefix)
bash scripts/install-deps.sh >/dev/null
bash scripts/windows/install-deps.sh >/dev/null

export CCACHE_BASEDIR=$repo CCACHE_NOHASHDIR=1
jobs=${VELMORIN_JOBS:-3}
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

# The test areas that do not depend on Linux services: they run under Wine.
windows_labels="windows-seams;util;config-builder;options;foundation;prefs;i18n;i18n-core;router;backend-client;chat-store;servers;home;ui-common;windows-tools"
# And the functional roads under Wine, which drive build-windows-dev's package (below).
windows_labels="$windows_labels;functional"

configure() {  # configure BUILD_DIR BUILD_TYPE PROFILE [cmake options]
  local dir=$1 type=$2 profile=$3
  shift 3
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVELMORIN_PROFILE="$profile" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DVELMORIN_WINDOWS_SDK="$sdk" -DCMAKE_PREFIX_PATH="$sdk" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/scripts/windows/wine-run.sh" \
    -DVELMORIN_DEBUG_INFO=lines -DVELMORIN_WINDOWS_ENGINE_DLL="${VELMORIN_WINDOWS_ENGINE_DLL:-}" \
    -DVELMORIN_WINDOWS_WINTUN_DLL="$wintun_dll" \
    -DCMAKE_AR=/usr/bin/llvm-ar-14 -DCMAKE_RANLIB=/usr/bin/llvm-ranlib-14 \
    -DCMAKE_INSTALL_PREFIX="$repo/$dir/package" "$@" >/dev/null
}

# The package ships the provided wintun.dll, or none: the VPN mode then says how to add it.
check_driver() {  # check_driver PACKAGE_DIR
  if [ -n "$wintun_dll" ]; then
    cmp -s "$wintun_dll" "$1/wintun.dll" || { echo "$1 lacks the provided $wintun_dll" >&2; exit 1; }
    echo "The package ships the Wintun driver's wintun.dll ($wintun_dll)"
  elif [ -e "$1/wintun.dll" ]; then
    echo "$1 has a wintun.dll no builder provided" >&2
    exit 1
  else
    echo "The package ships no Wintun driver: the VPN mode is refused until wintun.dll is added (README.md)"
  fi
}

start=$(date +%s)
wintun_dll=$(bash scripts/windows/wintun.sh "$repo/build-windows-engine/wintun")
if [ -z "${VELMORIN_WINDOWS_ENGINE_DLL:-}" ]; then
  bash scripts/windows/engine-deps.sh >/dev/null
  cmake -S engine -B build-windows-engine -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/scripts/windows/wine-run.sh" >/dev/null
  cmake --build build-windows-engine --parallel "$jobs"
  export VELMORIN_WINDOWS_ENGINE_DLL=$repo/build-windows-engine/bin/libcore.dll
fi
if [ $release = 1 ]; then
  configure build-windows-release Release "${VELMORIN_PROFILE:-local}" -DBUILD_TESTING=OFF
  cmake --build build-windows-release --parallel "$jobs" --target velmorinvpn
  rm -rf build-windows-release/package
  cmake --install build-windows-release >/dev/null
  check_driver build-windows-release/package
  echo "Windows package: $repo/build-windows-release/package"
else
  configure build-windows Debug local -DVELMORIN_TEST_LABELS="$windows_labels"
  cmake --build build-windows --parallel "$jobs" --target velmorin_test_targets
  configure build-windows-dev Debug dev -DBUILD_TESTING=OFF
  cmake --build build-windows-dev --parallel "$jobs" --target velmorinvpn
  rm -rf build-windows-dev/package
  cmake --install build-windows-dev >/dev/null
  check_driver build-windows-dev/package
  echo "Windows package (development profile): $repo/build-windows-dev/package"
fi
if [ $installer = 1 ]; then
  built=build-windows-dev
  [ $release = 1 ] && built=build-windows-release
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$built/CMakeCache.txt")
  build_number=$(sed -n 's/^VELMORIN_BUILD_NUMBER:STRING=//p' "$built/CMakeCache.txt")
  bash scripts/windows/make-installer.sh "$built/package" \
    "$repo/$built/velmorinvpn-setup-$version.$build_number.exe" \
    "${VELMORIN_CODE_SIGNING_DIR:-$repo/$built/servers/code-signing}" "$version.$build_number"
  if [ $release = 0 ]; then
    # The next release's setup program for the update road under Wine (tests/functional): the
    # package with the client of target velmorinvpn_next, signed by the same development signer.
    next=$(sed -n 's/^VELMORIN_NEXT_RELEASE:INTERNAL=//p' "$built/CMakeCache.txt")
    cmake --build "$built" --parallel "$jobs" --target velmorinvpn_next
    rm -rf "$built/next-release"
    mkdir -p "$built/next-release"
    cp -al "$built/package" "$built/next-release/package"
    rm "$built/next-release/package/velmorinvpn.exe"
    cp "$built/bin/velmorinvpn_next.exe" "$built/next-release/package/velmorinvpn.exe"
    bash scripts/windows/make-installer.sh "$built/next-release/package" \
      "$repo/$built/next-release/velmorinvpn-setup-$next.exe" "$repo/$built/servers/code-signing" "$next"
  fi
fi
echo "Windows build took $(( $(date +%s) - start )) s"
