#!/usr/bin/env python3
"""clang-tidy's checks for faults the compiler lets through (the set in .clang-tidy: use after
move, dangling handles and references, forwarding mistakes), on the C++ sources a change touches.

The build compiles sources in batches and with precompiled headers, so the compilation database
has no line for a single file: each file is checked with the flags of the target that compiles it
(its batch's line, less the precompiled header).

Usage: check-tidy.py BUILD_DIR [BASE]   BASE: the commit the change starts from (default: the first
parent of HEAD); --all checks every source.
"""
import json
import pathlib
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Which target compiles a source, by its path; the first match wins.
TARGETS = [('tests/engine/host_spec_test.cpp', 'velmorin_engine_host_spec_test'),
           ('tests/standins/', 'velmorin_standin_powershell'),
           ('tests/', 'velmorin_tests'), ('src/main.cpp', 'velmorinvpn'),
           ('src/devtools/inspector/', 'velmorin_inspector'), ('src/devtools/', 'velmorin_preview_ui'),
           ('src/', 'velmorin_ui', '/presentation/'), ('src/', 'velmorin_core'),
           ('servers/', 'velmorin_servers'), ('benchmarks/', None), ('fuzz/', None),
           ('engine/src/', 'velmorin_engine')]


def compile_flags(entry):
    """An entry's compile line with its source, output and precompiled header taken out."""
    args = shlex.split(entry['command']) if 'command' in entry else entry['arguments']
    kept, skip = [], False
    for i, a in enumerate(args[1:], 1):
        if skip:
            skip = False
            continue
        if a in ('-o', '-c'):
            skip = True
            continue
        if a == '-include' and 'cmake_pch' in args[i + 1]:
            skip = True
            continue
        if a.startswith('-Winvalid-pch') or a.startswith('-fpch') or a.startswith('-Xclang'):
            continue
        kept.append(a)
    # The chat store alone sees the SQL module's headers (src/CMakeLists.txt); any file may.
    qt_core = next((a for a in kept if a.endswith('/qt6/QtCore')), None)
    if qt_core:
        kept += ['-isystem', qt_core[:-len('QtCore')] + 'QtSql']
    return entry['directory'], kept


def target_flags(database):
    """Flags per target (one compile line of the target), and per file for the files compiled
    alone, outside a batch, whose line may have flags of their own (the GIO file's headers)."""
    flags, own = {}, {}
    for entry in database:
        args = shlex.split(entry['command']) if 'command' in entry else entry['arguments']
        output = next((args[i + 1] for i, a in enumerate(args) if a == '-o'), '')
        name = next((p[:-4] for p in pathlib.PurePath(output).parts if p.endswith('.dir')), None)
        if name and name not in flags:
            flags[name] = compile_flags(entry)
        source = pathlib.Path(entry['directory'], entry['file']).resolve()
        if ROOT in source.parents and 'Unity' not in source.parts:
            own[str(source.relative_to(ROOT))] = compile_flags(entry)
    return flags, own


def changed_sources(base):
    if base == '--all':
        names = subprocess.run(['git', 'ls-files', '*.cpp'], cwd=ROOT, capture_output=True,
                               text=True, check=True).stdout.split()
    else:
        names = subprocess.run(['git', 'diff', '--name-only', '--diff-filter=AM', base, 'HEAD', '--',
                                '*.cpp'], cwd=ROOT, capture_output=True, text=True,
                               check=True).stdout.split()
    # Windows sources (<name>_windows.cpp, the engine's Windows tests) build only with mingw.
    return [n for n in names if (ROOT / n).is_file() and not n.endswith('_windows.cpp')
            and not n.startswith('tests/engine_windows/')]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = pathlib.Path(sys.argv[1]).resolve()
    base = sys.argv[2] if len(sys.argv) > 2 else 'HEAD^1'
    flags, own = target_flags(json.loads((build / 'compile_commands.json').read_text()))
    jobs = []
    for name in changed_sources(base):
        target = next((t[1] for t in TARGETS
                       if name.startswith(t[0]) and (len(t) < 3 or t[2] in name)), None)
        if name in own:
            jobs.append((name, *own[name]))
        elif target and target in flags:
            jobs.append((name, *flags[target]))
    if not jobs:
        print('check-tidy: no C++ source changed')
        return 0

    def run(job):
        name, directory, args = job
        result = subprocess.run(['clang-tidy-14', '--quiet', f'--config-file={ROOT / ".clang-tidy"}',
                                 str(ROOT / name), '--', *args], cwd=directory, capture_output=True,
                                text=True)
        return name, result

    failed = False
    with ThreadPoolExecutor() as pool:
        for name, result in pool.map(run, jobs):
            findings = [line for line in result.stdout.splitlines()
                        if ': warning: ' in line or ': error: ' in line]
            if result.returncode != 0 or findings:
                failed = True
                print(result.stdout.strip() or result.stderr.strip())
    print(f'check-tidy: {len(jobs)} files, ' + ('findings above' if failed else 'clean'))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
