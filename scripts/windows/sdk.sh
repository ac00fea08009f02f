#!/usr/bin/env bash
# Builds the Windows x64 SDK the client's Windows build compiles against, with Debian's posix mingw
# compilers: OpenSSL, SQLite, ICU, Qt base (TLS through its OpenSSL backend), Qt Declarative, SVG,
# WebSockets and HTTP Server, QCoro, GoogleTest and nlohmann-json. Only what the client and its
# tests link and load is built: no Qt examples, tests, tools or documentation, and no module,
# plugin or style nothing here uses (see build_qtbase and build_qtdeclarative).
#
# Sources: Debian's source packages where its registry serves them (`apt-get source`, checked by
# apt against the signed indexes), and the upstream release archives of the rest, each checked
# against the SHA-256 that scripts/windows/sdk-sources.txt keeps for it. The archives are taken
# from an offline folder when there is one (VELMORIN_THIRD_PARTY, else ../shared/third_party
# beside the clone), or downloaded from their release address into the SDK root's downloads/.
# Everything that can be checked (archives, sums, commands, disk space) is checked before
# anything is installed or built; each failure says in one line what to do.
#
# The SDK goes into a folder outside the clone, keyed by the content of this script, its source
# list and the toolchain file: ${VELMORIN_WINDOWS_SDK_ROOT:-~/.cache/velmorin/windows-sdk}/<key>.
# A finished SDK carries a stamp file (with each stage's time) and is not built again; an
# interrupted run resumes stage by stage (each stage has its own stamp; ninja and make pick up
# where they stopped). --clean starts the key afresh. Every stage compiles through ccache.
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
source_list=$here/sdk-sources.txt

key=$(cat "${BASH_SOURCE[0]}" "$source_list" "$toolchain_src" | sha256sum | cut -c1-16)
sdk_root=${VELMORIN_WINDOWS_SDK_ROOT:-$HOME/.cache/velmorin/windows-sdk}
prefix=$sdk_root/$key
work=$sdk_root/build-$key
sources=$sdk_root/sources
downloads=$sdk_root/downloads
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

fail() {
  echo "sdk.sh: $*" >&2
  exit 1
}

# --- Checks before anything is installed or built ---------------------------------------------
for tool in sha256sum tar xz flock df awk; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install it (apt-get install coreutils tar xz-utils util-linux gawk)"
done
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  fail "installing the build's Debian packages needs root or sudo: run scripts/windows/install-deps.sh as root first"
fi

# An allowance for the build trees, the sources and the SDK together, above their measured size
# (docs/windows.md).
need_gb=12
existing=$sdk_root
while [ ! -d "$existing" ]; do existing=$(dirname "$existing"); done
free_gb=$(( $(df -Pk "$existing" | awk 'NR == 2 { print $4 }') / 1024 / 1024 ))
if [ ! -d "$work" ] && [ "$free_gb" -lt "$need_gb" ]; then
  fail "$free_gb GB free in $existing, the SDK's first build needs about $need_gb GB: free space there or set VELMORIN_WINDOWS_SDK_ROOT to a folder on a larger disk"
fi

# The offline folder: VELMORIN_THIRD_PARTY, else ../shared/third_party beside the clone (or beside
# the folder of its worktrees).
third_party=${VELMORIN_THIRD_PARTY:-}
if [ -n "$third_party" ]; then
  [ -d "$third_party" ] ||
    fail "VELMORIN_THIRD_PARTY=$third_party is not a folder: point it at the folder with the archives named in scripts/windows/sdk-sources.txt"
  third_party=$(cd "$third_party" && pwd)
else
  for d in "$repo/../shared/third_party" "$repo/../../shared/third_party"; do
    [ -d "$d" ] && { third_party=$(cd "$d" && pwd); break; }
  done
fi

sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }
source_entries() { awk '!/^#/ && NF == 4' "$source_list"; }

# archive[PART]: the checked archive of each upstream part. A file that the offline folder or an
# earlier download holds under one of the part's names must match the list's sum; without one,
# the part is downloaded from its release address (the list's sum again) into $downloads.
declare -A archive
resolve_archive() {
  local part=$1 p file sum url dir found=""
  while read -r p file sum url; do
    [ "$p" = "$part" ] || continue
    for dir in "$third_party" "$downloads"; do
      [ -n "$dir" ] && [ -f "$dir/$file" ] || continue
      [ "$(sha256_of "$dir/$file")" = "$sum" ] ||
        fail "$dir/$file does not match its SHA-256 in scripts/windows/sdk-sources.txt: replace it with the release archive (or remove it)"
      found=$dir/$file
      break 2
    done
  done < <(source_entries)
  if [ -z "$found" ]; then
    while read -r p file sum url; do
      [ "$p" = "$part" ] && [ "$url" != - ] || continue
      command -v curl >/dev/null || fail "curl is missing to download $file: install it (apt-get install curl), or set VELMORIN_THIRD_PARTY to a folder with the archives named in scripts/windows/sdk-sources.txt"
      mkdir -p "$downloads"
      curl -fsSL --connect-timeout 15 -o "$downloads/$file.part" "$url" 2>/dev/null ||
        fail "cannot download $url (no internet?): put the archives named in scripts/windows/sdk-sources.txt into a folder and set VELMORIN_THIRD_PARTY to it"
      [ "$(sha256_of "$downloads/$file.part")" = "$sum" ] || {
        rm -f "$downloads/$file.part"
        fail "the download of $url does not match its SHA-256 in scripts/windows/sdk-sources.txt: try again later, or set VELMORIN_THIRD_PARTY to a folder with the checked archives"
      }
      mv "$downloads/$file.part" "$downloads/$file"
      found=$downloads/$file
      break
    done < <(source_entries)
  fi
  [ -n "$found" ] ||
    fail "$part has no release archive to download with a known SHA-256: put $(source_entries | awk -v p="$part" '$1 == p { print $2; exit }') (scripts/windows/sdk-sources.txt) into a folder and set VELMORIN_THIRD_PARTY to it"
  archive[$part]=$found
}
for part in qtdeclarative qtsvg qtwebsockets qthttpserver qcoro; do resolve_archive "$part"; done

bash "$here/install-deps.sh"

# What the stages run, now that the packages are in.
for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
  x86_64-w64-mingw32-ar cmake ninja make perl tclsh ccache apt-get dpkg-architecture /usr/lib/qt6/bin/qsb; do
  command -v "$tool" >/dev/null || fail "$tool is missing after scripts/windows/install-deps.sh: run that script and mend what it reports"
done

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

# Every compiler call goes through ccache, so a --clean or another key's build of the same sources
# finds the objects again. Paths below the SDK root count relative to it; the precompiled headers
# of Qt's build are cacheable with these sloppiness settings.
export CCACHE_BASEDIR=$sdk_root CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

start_all=$(date +%s)
timings=()

# cpu_now: the CPU seconds (user + system) of this shell's finished children so far (`times` run
# by this shell itself: a subshell's count starts at nothing).
children_cpu() {
  times >"$work/times"
  cpu_now=$(awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2]
  }' "$work/times")
}

# stage NAME FUNCTION: runs FUNCTION once per key, logging into $work/logs/NAME.log.
stage() {
  local name=$1 fn=$2
  if [ -f "$work/stamps/$name" ]; then
    echo "== $name: done before"
    return
  fi
  echo "== $name ..."
  local t0 c0
  t0=$(date +%s)
  children_cpu
  c0=$cpu_now
  # In the background, not as a condition: there errexit stops the stage at its first failure.
  "$fn" >"$work/logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -40 "$work/logs/$name.log" >&2
    echo "sdk.sh: stage $name failed; log: $work/logs/$name.log (run again to resume)" >&2
    exit 1
  fi
  children_cpu
  local dt=$(( $(date +%s) - t0 )) cpu=$(( cpu_now - c0 ))
  timings+=("$name ${dt}s, CPU ${cpu}s")
  echo "== $name: ${dt}s, CPU ${cpu}s"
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

# The checked archive of upstream PART, unpacked under $sources; prints its folder.
upstream_source() {
  local file=${archive[$1]##*/}
  local dir=$sources/${file%%.tar.*}
  if [ ! -f "$dir.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -xf "${archive[$1]}" -C "$dir"
    touch "$dir.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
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
  for part in qtdeclarative qtsvg qtwebsockets qthttpserver qcoro; do upstream_source "$part"; done
  {
    for p in qt6-base sqlite3 icu googletest nlohmann-json3 openssl; do
      echo "$p $(apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | head -1)"
    done
    for part in qtdeclarative qtsvg qtwebsockets qthttpserver qcoro; do
      echo "$part ${archive[$part]##*/} $(sha256_of "${archive[$part]}")"
    done
  } >"$prefix/share/velmorin/SOURCES"
}

build_openssl() {
  local src
  src=$(find "$sources/openssl" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -1)
  mkdir -p "$work/openssl"
  cd "$work/openssl"
  # The tools by name rather than by --cross-compile-prefix, which would go in front of ccache.
  [ -f Makefile ] || CC="ccache $triple-gcc-posix" CXX="ccache $triple-g++-posix" AR=$triple-ar \
    RANLIB=$triple-ranlib RC=$triple-windres "$src/Configure" mingw64 \
    --prefix="$prefix" --libdir=lib shared no-tests
  # The two libraries and their headers only: not the openssl program, the engines or the
  # provider modules, which nothing here loads.
  make -j"$jobs" build_libs
  make install_dev
}

build_sqlite() {
  local src
  src=$(debian_source sqlite3)
  mkdir -p "$work/sqlite-host"
  cd "$work/sqlite-host"
  [ -f Makefile ] || "$src/configure" >/dev/null
  make sqlite3.c
  # A static library: Qt's SQLite driver takes it in, and no further DLL ships.
  ccache $triple-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_OMIT_LOAD_EXTENSION \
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
  # The host build only provides the data tools the cross build runs (on ICU's prebuilt data):
  # its libraries and tools, unoptimised, without the host's own data, I/O library or extras.
  (cd "$work/icu-host" && { [ -f Makefile ] || CC="ccache gcc" CXX="ccache g++" CFLAGS=-O0 \
    CXXFLAGS=-O0 "$src/configure" --disable-tests --disable-samples --disable-extras \
    --disable-icuio --disable-layoutex; } &&
    make -j"$jobs" LOCAL_SUBDIRS="stubdata common i18n tools" all)
  cd "$work/icu"
  [ -f Makefile ] || CC="ccache $triple-gcc-posix" CXX="ccache $triple-g++-posix" CFLAGS=-O2 \
    CXXFLAGS=-O2 "$src/configure" --host=$triple --with-cross-build="$work/icu-host" \
    --prefix="$prefix" --disable-tests --disable-samples --disable-tools --disable-extras \
    --disable-icuio --disable-layoutex
  make -j"$jobs"
  make install
}

# Qt base without the modules and plugins nothing here uses: Concurrent, XML, Print Support, the
# Direct2D platform (by its 1.1 feature: Direct2D itself stays, as Qt's Windows fonts draw through
# DirectWrite only with it), Vulkan, GIF images, the network-information and TUIO plugins. What stays:
# Core, Gui, Widgets (QApplication, the tray and its menu, the file dialog), Network with the
# OpenSSL backend, SQL with SQLite, Test, DBus, OpenGL (the views draw with it under Wine), the
# Windows and offscreen (the tests') platforms, the JPEG and ICO images and the Windows styles.
build_qtbase() {
  local src
  src=$(debian_source qt6-base)
  cmake -S "$src" -B "$work/qtbase" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORIN_WINDOWS_SDK="$prefix" "${launcher[@]}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_openssl=ON -DFEATURE_opensslv11=ON -DFEATURE_openssl_runtime=ON \
    -DOPENSSL_ROOT_DIR="$prefix" -DFEATURE_schannel=OFF \
    -DFEATURE_system_sqlite=ON -DFEATURE_sql_sqlite=ON -DFEATURE_sql_odbc=OFF \
    -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
    -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dbus=ON -DFEATURE_dbus_linked=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_direct2d1_1=OFF -DFEATURE_vulkan=OFF -DFEATURE_gif=OFF \
    -DFEATURE_networklistmanager=OFF -DFEATURE_tuiotouch=OFF
  ninja -C "$work/qtbase" -j"$jobs"
  ninja -C "$work/qtbase" install
}

# qt_module NAME SOURCE [cmake options]: a Qt module (or QCoro) built with the SDK's qt-cmake.
qt_module() {
  local name=$1 src=$2
  shift 2
  "$prefix/bin/qt-cmake" -S "$src" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DVELMORIN_WINDOWS_SDK="$prefix" "${launcher[@]}" "$@"
  ninja -C "$work/$name" -j"$jobs"
  ninja -C "$work/$name" install
}

# drop_subdirectories FILE DIR...: removes FILE's add_subdirectory(DIR) lines (each must be there).
drop_subdirectories() {
  local file=$1 dir
  shift
  for dir in "$@"; do
    grep -Eq "^ *add_subdirectory\($dir\) *$" "$file" || {
      echo "no add_subdirectory($dir) in $file" >&2
      return 1
    }
    sed -Ei "/^ *add_subdirectory\($dir\) *$/d" "$file"
  done
}

# Qt Declarative with what the views and their tests load: QtQml (with its models and worker
# script), QtQuick, its layouts, templates and Controls with the Basic, Material, Fusion and Windows
# styles (Windows, over Fusion over Basic, is Controls' default there, which tests that set no
# style get). Left out, by Qt's own features: the developer tools' libraries (QML compiler, DOM,
# lint plugins), the QML debugger and profiler, particles and the XML list model; and, as its build
# files have no switch for them, from a copy of the source: the Qt.labs modules, Quick Dialogs,
# Quick Widgets, Local Storage, Quick Test with the test utilities, the Imagine and Universal
# styles and the target's QML programs (qml, qmlscene and the like: the host's tools build).
build_qtdeclarative() {
  local src=$work/qtdeclarative-src
  rm -rf "$src"
  cp -a "$(upstream_source qtdeclarative)" "$src"
  drop_subdirectories "$src/src/CMakeLists.txt" qmllocalstorage qmltest quicktestutils \
    quickwidgets quickdialogs2 quickcontrolstestutils labs
  drop_subdirectories "$src/src/quickcontrols2/CMakeLists.txt" imagine universal
  drop_subdirectories "$src/src/plugins/CMakeLists.txt" qmllint
  rm "$src/tools/CMakeLists.txt"
  qt_module qtdeclarative "$src" -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
    -DFEATURE_quick_designer=OFF -DFEATURE_qml_devtools=OFF -DFEATURE_qml_debug=OFF \
    -DFEATURE_qml_profiler=OFF -DFEATURE_qml_preview=OFF -DFEATURE_quick_particles=OFF \
    -DFEATURE_qml_xmllistmodel=OFF
}
build_qtsvg() {
  qt_module qtsvg "$(upstream_source qtsvg)" -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
}
build_qtwebsockets() {
  qt_module qtwebsockets "$(upstream_source qtwebsockets)" -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
}
build_qthttpserver() {
  qt_module qthttpserver "$(upstream_source qthttpserver)" -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
}
build_qcoro() {
  qt_module qcoro "$(upstream_source qcoro)" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF
}

# cmake_package NAME SOURCE [cmake options]: a plain CMake project with the toolchain file.
cmake_package() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELMORIN_WINDOWS_SDK="$prefix" "${launcher[@]}" "$@"
  ninja -C "$work/$name" -j"$jobs"
  ninja -C "$work/$name" install
}
build_googletest() { cmake_package googletest "$(debian_source googletest)" -DBUILD_GMOCK=ON; }
build_nlohmann() {
  cmake_package nlohmann-json "$(debian_source nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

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
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(nproc) cores with $jobs jobs in ${total}s (this run)"
  printf '%s\n' "${timings[@]}"
} >"$stamp"
# The build trees are large and only this key used them.
[ "${VELMORIN_WINDOWS_SDK_KEEP_BUILD:-0}" = 1 ] || rm -rf "$work"
echo "Windows SDK built in $((total / 60)) min $((total % 60)) s (this run): $prefix"
