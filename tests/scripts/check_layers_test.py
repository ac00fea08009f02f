#!/usr/bin/env python3
"""scripts/check-layers.py on small trees: a cycle between areas fails with the areas and the
files that make it; the same tree without the back edge passes; and the product's tree passes."""
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / 'scripts' / 'check-layers.py'


def run(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


def tree(files):
    top = pathlib.Path(tempfile.mkdtemp()) / 'src'
    for path, text in files.items():
        (top / path).parent.mkdir(parents=True, exist_ok=True)
        (top / path).write_text(text)
    return top


def main():
    failures = []
    # server -> connection through a header, connection -> config -> server through sources:
    # every include goes down by rank, so only the area graph sees the loop.
    files = {
        'features/server/model/server.h': '#pragma once\n',
        'features/server/notifier/list.cpp': '#include "features/connection/model/status.h"\n',
        'features/connection/model/status.h': '#pragma once\n',
        'features/connection/notifier/holder.cpp': '#include "features/config/model/build.h"\n',
        'features/config/model/build.h': '#pragma once\n',
        'features/config/model/build.cpp': '#include "features/server/model/server.h"\n',
        'core/async/task.h': '#pragma once\n#include "core/model/result.h"\n',
        'core/model/result.h': '#pragma once\n',
    }
    result = run(tree(files))
    if result.returncode != 1:
        failures.append(f'a cycle passed: {result.returncode} {result.stdout}')
    if 'areas that include each other: features/config, features/connection, features/server' not in result.stdout:
        failures.append('the cycle was not named:\n' + result.stdout)
    if 'features/server -> features/connection: features/server/notifier/list.cpp' not in result.stdout:
        failures.append('the edge was not named:\n' + result.stdout)
    if 'core/' in result.stdout:
        failures.append('an area outside the cycle was named:\n' + result.stdout)

    del files['features/server/notifier/list.cpp']
    result = run(tree(files))
    if result.returncode != 0:
        failures.append('a tree without a cycle failed:\n' + result.stdout)

    result = run(ROOT / 'src')
    if result.returncode != 0:
        failures.append('the product fails:\n' + result.stdout)

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
