#!/usr/bin/env bash
# Installs every Debian 12 package the client needs to build, run and test.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config python3
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-websockets-dev
  qt6-svg-dev qt6-httpserver-dev qcoro-qt6-dev libssl-dev nlohmann-json3-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-templates qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel
  libqt6svg6 qt6-qpa-plugins
  # The toolkit's own texts (standard dialog buttons) in the interface languages.
  qt6-translations-l10n
  libqt6sql6 libqt6sql6-sqlite
  libicu-dev
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  # The lint gates of CI (.ci/run): the layout check (clang-format 14), clang-tidy's fault checks
  # and qmllint (qt6-declarative-dev-tools, above); git lists the files they check.
  clang-format-14 clang-tidy-14 git
  # lld links several times faster than the default linker (CMakeLists.txt).
  lld
  xvfb xauth
  # v2ray and ss-server are the loopback proxy servers of development and tests; openssl makes
  # their certificate. wireguard-go, wg and OpenSSH's server are the TUN tests' WireGuard and SSH
  # peers, in network namespaces made with ip.
  v2ray shadowsocks-libev openssl wireguard-go wireguard-tools openssh-server iproute2
  # The shadowsocks plugin programs the engine runs beside it (client side), and their server
  # sides for the plugin tests.
  shadowsocks-v2ray-plugin simple-obfs
  # trojan's own server, one of the independent servers of the interop tests (label interop).
  trojan
  # Copies of curl under two names are the per-application routing tests' client programs.
  curl
  # The transparent-proxy test's firewall rules (TPROXY), in a network namespace of its own.
  iptables
  xdotool openbox trayer imagemagick x11-utils
  # The carried rule sets are made at build time from these packages' data and compiled with Go
  # (engine/rule_sets/).
  golang-go geoip-database libgeoip1 publicsuffix webext-ublock-origin-firefox
  # The desktops' proxy settings the system-proxy mode sets (GSettings through GIO, whose headers
  # come with libglib2.0-dev), and what its tests read them back with: GSettings on dconf behind a
  # session bus of their own, KDE's kioslaverc tools, libproxy (with its GSettings reader) and
  # curl (above).
  libglib2.0-dev
  libglib2.0-bin dconf-service dconf-cli gsettings-desktop-schemas dbus-daemon dbus-bin
  libkf5config-bin libproxy-tools libproxy1-plugin-gsettings
  # Colour emoji (the desktop's "emoji" family resolves to it; the client makes it the first
  # fallback of its text families through fontconfig, whose headers come with libfontconfig-dev).
  fonts-noto-color-emoji libfontconfig-dev
  # The letters of the 22 languages: Noto's core set (Arabic, Persian and Urdu, Bengali, Hindi,
  # Thai and the Latin, Greek and Cyrillic ones; 43 MB installed) and its Chinese, Japanese and
  # Korean fonts (93 MB installed).
  fonts-noto-core fonts-noto-cjk
)
# The engine library on Debian's v2ray core (VELMORIN_ENGINE=v2ray, the default); the v2ray
# package leaves out two of its own Go dependencies.
if [ "${VELMORIN_ENGINE:-v2ray}" = v2ray ]; then
  packages+=(golang-go gcc libc6-dev golang-v2ray-core-dev golang-github-seiflotfy-cuckoofilter-dev
             golang-starlark-dev
             # The TUN inbound (gVisor's user-space stack, netlink), WireGuard and SSH outbounds.
             golang-gvisor-gvisor-dev golang-github-vishvananda-netlink-dev golang-golang-x-sys-dev
             golang-golang.zx2c4-wireguard-dev golang-golang-x-crypto-dev
             # TLS fingerprints of our own transports.
             golang-refraction-networking-utls-dev
             # The shadowsocks 2022 ciphers' key derivation.
             golang-lukechampine-blake3-dev
             # QUIC and HTTP/3 of the hysteria2 and hysteria outbounds.
             golang-github-lucas-clemente-quic-go-dev)
fi

# One query for all of them (a query per package takes seconds on a loaded machine).
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { print $1 }')
missing=()
for p in "${packages[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
