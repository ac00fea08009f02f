#!/usr/bin/env bash
# qmllint over every QML file of the client and the previews (settings: .qmllint.ini), against the
# type descriptions of the built modules. Fails on a finding the settings mark as a warning, except
# the few below that Qt 6.4's linter reports about its own built-ins.
# Usage: check-qml.sh [BUILD_DIR]   (default: build; the modules must have been built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
mapfile -t files < <(git ls-files '*.qml')
report=$(mktemp)
trap 'rm -f "$report"' EXIT
/usr/lib/qt6/bin/qmllint -I "$BUILD_DIR/src" --json "$report" "${files[@]}" >/dev/null 2>&1 || true
python3 - "$report" "${#files[@]}" <<'EOF'
import json, re, sys

FALSE_FINDINGS = [
    # Qt 6.4 describes Qt.callLater as a plain property, so every call of it is reported.
    re.compile(r'^Property "callLater" is a QJSValue property\.'),
    # A binding that may give undefined (which resets the property, as QML documents).
    re.compile(r'^Cannot assign binding of type QJSPrimitiveValue to '),
    # A map's keys are its contents, not properties a type declares.
    re.compile(r'^Property "[^"]+" not found on type "QVariantMap"'),
    # Lists from C++ are JavaScript arrays in QML; Qt 6.4 does not know their methods.
    re.compile(r'^(Type is a list\. You cannot access|Property "\w+" not found on type "QStringList")'),
    # Qt 6.4 does not describe QImage to its QML tools; a QImage property passes through as is.
    re.compile(r'^(Type "QImage" of property|No type found for property "image")'),
    # Qt.application.font is documented, but Qt 6.4 leaves it out of its description of Qt.application.
    re.compile(r'^Property "font" not found on type "QQmlApplication"'),
]

report, count = sys.argv[1], sys.argv[2]
failing = 0
for entry in json.load(open(report))["files"]:
    if not entry.get("success", True) and not entry.get("warnings"):
        print(f"{entry['filename']}: qmllint could not read the file")
        failing += 1
    for finding in entry.get("warnings", []):
        if finding["type"] not in ("warning", "critical"):
            continue
        if any(p.search(finding["message"]) for p in FALSE_FINDINGS):
            continue
        failing += 1
        print(f"Warning: {entry['filename']}:{finding.get('line', 0)}:{finding.get('column', 0)}: "
              f"{finding['message']}")
print(f"check-qml: {count} files, " + ("clean" if failing == 0 else f"{failing} findings above"))
sys.exit(1 if failing else 0)
EOF
