# Sourced by the Windows test runners: the Wine to run with (the first argument's emulator, else
# "wine"), a Wine prefix of the build's own and quiet logs. Exits 77 (skipped) without Wine.
velmorin_emulator=${1:-wine}
for tool in "$velmorin_emulator" winepath; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/windows/engine-deps.sh installs it)"
    exit 77
  fi
done
export WINEPREFIX=${VELMORIN_WINEPREFIX:-$(dirname "$2")/wine-prefix}
export WINEDEBUG=-all
# No Gecko or Mono installer dialogs in a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
