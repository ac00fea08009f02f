#!/usr/bin/env bash
# Builds the Windows x64 SDK the client's Windows build compiles against, with Debian's posix mingw
# compilers: OpenSSL, SQLite, ICU, Qt base (TLS through its OpenSSL backend), Qt Declarative, SVG,
# WebSockets and HTTP Server, QCoro, GoogleTest and nlohmann-json.
#
# Sources: Debian's source packages where its registry serves them (`apt-get source`, checked by
# apt against the signed indexes), and the upstream release archives of the rest from a folder of
# their own (default ../shared/third_party beside the clone, or VELMORIN_THIRD_PARTY), checked
# against its SHA256SUMS.
#
# The SDK goes into a folder outside the clone, keyed by the content of this script and of the
# toolchain file: ${VELMORIN_WINDOWS_SDK_ROOT:-~/.cache/velmorin/windows-sdk}/<key>. A finished SDK
# carries a stamp file and is not built again; an interrupted run resumes stage by stage (each stage
# has its own stamp; ninja and make pick up where they stopped). --clean starts the key afresh.
#
#   bash scripts/windows/sdk.sh            build (or find) the SDK; prints its folder last
#   bash scripts/windows/sdk.sh --prefix   print the folder of the current key (built or not)
#   bash scripts/windows/sdk.sh --check    exit 0 when the SDK of the current key is complete
#   bash scripts/windows/sdk.sh --clean    remove this key's SDK and build trees, then build
#
# VELMORIN_WINDOWS_SDK_JOBS (default 6) sets the parallel jobs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
toolchain_src=$repo/cmake/toolchains/x86_64-w64-mingw32.cmake

key=$(cat "${BASH_SOURCE[0]}" "$toolchain_src" | sha256sum | cut -c1-16)
sdk_root=${VELMORIN_WINDOWS_SDK_ROOT:-$HOME/.cache/velmorin/windows-sdk}
prefix=$sdk_root/$key
work=$sdk_root/build-$key
sources=$sdk_root/sources
stamp=$prefix/.velmorin-sdk-complete
jobs=${VELMORIN_WINDOWS_SDK_JOBS:-6}

case "${1:-}" in
  --prefix) echo "$prefix"; exit 0 ;;
  --check) [ -f "$stamp" ]; exit $? ;;
  --clean) rm -rf "$prefix" "$work" ;;
  "") ;;
  *) echo "usage: $0 [--prefix|--check|--clean]" >&2; exit 2 ;;
esac

if [ -f "$stamp" ]; then
  echo "Windows SDK ready: $prefix"
  exit 0
fi

bash "$here/install-deps.sh"

third_party=${VELMORIN_THIRD_PARTY:-}
if [ -z "$third_party" ]; then
  for d in "$repo/../shared/third_party" "$repo/../../shared/third_party"; do
    [ -f "$d/SHA256SUMS" ] && { third_party=$(cd "$d" && pwd); break; }
  done
fi
[ -n "$third_party" ] && [ -f "$third_party/SHA256SUMS" ] || {
  echo "sdk.sh: no upstream source folder (set VELMORIN_THIRD_PARTY to the folder with SHA256SUMS)" >&2
  exit 1
}

mkdir -p "$sdk_root" "$prefix" "$work/stamps" "$work/logs" "$sources"
exec 9>"$sdk_root/.lock-$key"
flock 9

export VELMORIN_WINDOWS_SDK=$prefix
triple=x86_64-w64-mingw32
# The SDK carries its own copy of the toolchain file: Qt's qt-cmake refers to it by path.
mkdir -p "$prefix/share/velmorin"
toolchain=$prefix/share/velmorin/$triple.cmake
cp "$toolchain_src" "$toolchain"
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

start_all=$(date +%s)
timings=()

# stage NAME FUNCTION: runs FUNCTION once per key, logging into $work/logs/NAME.log.
stage() {
  local name=$1 fn=$2
  if [ -f "$work/stamps/$name" ]; then
    echo "== $name: done before"
    return
  fi
  echo "== $name ..."
  local t0=$(date +%s)
  # In the background, not as a condition: there errexit stops the stage at its first failure.
  "$fn" >"$work/logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -40 "$work/logs/$name.log" >&2
    echo "sdk.sh: stage $name failed; log: $work/logs/$name.log (run again to resume)" >&2
    exit 1
  fi
  local dt=$(( $(date +%s) - t0 ))
  timings+=("$name ${dt}s")
  echo "== $name: ${dt}s"
  touch "$work/stamps/$name"
}

# Debian source package NAME unpacked (with Debian's patches) under $sources; prints its folder.
debian_source() {
  local name=$1
  if [ ! -f "$sources/$name.unpacked" ]; then
    rm -rf "${sources:?}/$name"
    mkdir -p "$sources/$name"
    (cd "$sources/$name" && apt-get source "$name" >/dev/null)
    touch "$sources/$name.unpacked"
  fi
  find "$sources/$name" -mindepth 1 -maxdepth 1 -type d | head -1
}

# Upstream archive NAME from the third-party folder, unpacked under $sources; prints its folder.
upstream_source() {
  local archive=$1 dir=$sources/${1%.tar.xz}
  if [ ! -f "$dir.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -xJf "$third_party/$archive" -C "$dir"
    touch "$dir.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

check_sums() {
  (cd "$third_party" && sha256sum --quiet -c SHA256SUMS)
}

fetch() {
  apt-get -o DPkg::Lock::Timeout=900 update >/dev/null || true
  for p in qt6-base sqlite3 icu googletest nlohmann-json3; do debian_source "$p"; done
  # OpenSSL: upstream's archive as Debian carries it (the .orig tarball, checked by apt).
  if [ ! -f "$sources/openssl.unpacked" ]; then
    rm -rf "$sources/openssl"
    mkdir -p "$sources/openssl"
    # The registry may lack Debian's own files of the package; the upstream archive is what we use
    # (apt checks it against the signed index as it downloads it).
    (cd "$sources/openssl" && { apt-get source --download-only openssl >/dev/null || true; } &&
      tar -xzf openssl_*.orig.tar.gz)
    touch "$sources/openssl.unpacked"
  fi
  for a in qtdeclarative qtsvg qtwebsockets qthttpserver; do upstream_source "$a-6.4.2.tar.xz"; done
  upstream_source qcoro-0.8.0.tar.xz
  {
    for p in qt6-base sqlite3 icu googletest nlohmann-json3 openssl; do
      echo "$p $(apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | head -1)"
    done
    (cd "$third_party" && cat SHA256SUMS)
  } >"$prefix/share/velmorin/SOURCES"
}

build_openssl() {
  local src
  src=$(find "$sources/openssl" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -1)
  mkdir -p "$work/openssl"
  cd "$work/openssl"
  [ -f Makefile ] || CC=gcc-posix CXX=g++-posix "$src/Configure" mingw64 \
    --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib shared no-tests
  make -j"$jobs"
  make install_sw
}

build_sqlite() {
  local src
  src=$(debian_source sqlite3)
  mkdir -p "$work/sqlite-host"
  cd "$work/sqlite-host"
  [ -f Makefile ] || "$src/configure" >/dev/null
  make sqlite3.c
  # A static library: Qt's SQLite driver takes it in, and no further DLL ships.
  $triple-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_OMIT_LOAD_EXTENSION \
    -c sqlite3.c -o sqlite3.o
  rm -f libsqlite3.a
  $triple-gcc-ar-posix rcs libsqlite3.a sqlite3.o
  install -D -m644 libsqlite3.a "$prefix/lib/libsqlite3.a"
  install -D -m644 sqlite3.h "$prefix/include/sqlite3.h"
  install -D -m644 sqlite3ext.h "$prefix/include/sqlite3ext.h"
}

build_icu() {
  local src
  src=$(debian_source icu)
  [ -x "$src/source/runConfigureICU" ] && src=$src/source
  mkdir -p "$work/icu-host" "$work/icu"
  (cd "$work/icu-host" && { [ -f Makefile ] || "$src/runConfigureICU" Linux --disable-tests \
    --disable-samples; } && make -j"$jobs")
  cd "$work/icu"
  [ -f Makefile ] || CC=$triple-gcc-posix CXX=$triple-g++-posix "$src/configure" \
    --host=$triple --with-cross-build="$work/icu-host" --prefix="$prefix" \
    --disable-tests --disable-samples --disable-tools --disable-extras
  make -j"$jobs"
  make install
}

build_qtbase() {
  local src
  src=$(debian_source qt6-base)
  cmake -S "$src" -B "$work/qtbase" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORIN_WINDOWS_SDK="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_openssl=ON -DFEATURE_opensslv11=ON -DFEATURE_openssl_runtime=ON \
    -DOPENSSL_ROOT_DIR="$prefix" -DFEATURE_schannel=OFF \
    -DFEATURE_system_sqlite=ON -DFEATURE_sql_sqlite=ON -DFEATURE_sql_odbc=OFF \
    -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
    -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dbus=ON -DFEATURE_dbus_linked=OFF
  ninja -C "$work/qtbase" -j"$jobs"
  ninja -C "$work/qtbase" install
}

# qt_module NAME ARCHIVE [cmake options]: a Qt module (or QCoro) built with the SDK's qt-cmake.
qt_module() {
  local name=$1 archive=$2 src
  shift 2
  src=$(upstream_source "$archive")
  "$prefix/bin/qt-cmake" -S "$src" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DVELMORIN_WINDOWS_SDK="$prefix" "$@"
  ninja -C "$work/$name" -j"$jobs"
  ninja -C "$work/$name" install
}

build_qtdeclarative() {
  qt_module qtdeclarative qtdeclarative-6.4.2.tar.xz -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
    -DFEATURE_quick_designer=OFF
}
build_qtsvg() { qt_module qtsvg qtsvg-6.4.2.tar.xz -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF; }
build_qtwebsockets() {
  qt_module qtwebsockets qtwebsockets-6.4.2.tar.xz -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
}
build_qthttpserver() {
  qt_module qthttpserver qthttpserver-6.4.2.tar.xz -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
}
build_qcoro() {
  qt_module qcoro qcoro-0.8.0.tar.xz -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF
}

# cmake_package NAME SOURCE [cmake options]: a plain CMake project with the toolchain file.
cmake_package() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELMORIN_WINDOWS_SDK="$prefix" "$@"
  ninja -C "$work/$name" -j"$jobs"
  ninja -C "$work/$name" install
}
build_googletest() { cmake_package googletest "$(debian_source googletest)" -DBUILD_GMOCK=ON; }
build_nlohmann() {
  cmake_package nlohmann-json "$(debian_source nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

stage check-sums check_sums
stage fetch fetch
stage openssl build_openssl
stage sqlite build_sqlite
stage qtbase build_qtbase
stage icu build_icu
stage qtdeclarative build_qtdeclarative
stage qtsvg build_qtsvg
stage qtwebsockets build_qtwebsockets
stage qthttpserver build_qthttpserver
stage qcoro build_qcoro
stage googletest build_googletest
stage nlohmann-json build_nlohmann

total=$(( $(date +%s) - start_all ))
{
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(nproc) cores with $jobs jobs in ${total}s"
  printf '%s\n' "${timings[@]}"
} >"$stamp"
# The build trees are large and only this key used them.
[ "${VELMORIN_WINDOWS_SDK_KEEP_BUILD:-0}" = 1 ] || rm -rf "$work"
echo "Windows SDK built in $((total / 60)) min $((total % 60)) s (this run): $prefix"
