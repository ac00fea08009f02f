#!/usr/bin/env python3
"""Fails on an include against the layer order of docs/ARCHITECTURE.md ("Layers").

Top-level folders under src/, each including only itself and the folders to its right:
    main.cpp, devtools  >  bootstrap  >  features, supportdesk  >  singbox, utils  >  core
Inside a folder, by the part of the path:
    presentation  >  notifier  >  data  >  model
(model/ includes no data/, notifier/ or presentation/ of its folder; data/ no notifier/ or
presentation/; notifier/ no presentation/; only presentation/ code, main and devtools include
presentation/ of any folder.)

Usage: check-layers.py
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / 'src'

RANK = {'core': 0, 'singbox': 1, 'utils': 1, 'features': 2, 'supportdesk': 2, 'bootstrap': 3,
        'devtools': 4}
PART = {'model': 0, 'data': 1, 'notifier': 2, 'presentation': 3}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def part_of(path):
    """The highest part named in a path; a file in none (a feature's root, widget/) ranks as a
    notifier."""
    folders = path.split('/')[:-1]
    folders = folders[2:] if folders[0] in ('core', 'features') else folders[1:]  # not the area
    parts = [PART[p] for p in folders if p in PART]
    return max(parts) if parts else PART['notifier']


def problems(source, text):
    here = source.relative_to(SRC).as_posix()
    top = here.split('/')[0]
    if top not in RANK:  # main.cpp
        return
    for m in INCLUDE.finditer(text):
        target = m.group(1)
        first = target.split('/')[0]
        if first not in RANK:
            continue  # generated headers, the build settings
        number = text.count('\n', 0, m.start()) + 1
        if RANK[first] > RANK[top] or (RANK[first] == RANK[top] and first != top and
                                       {first, top} != {'features', 'supportdesk'}):
            yield number, f'{top}/ may not include {first}/ ("{target}")'
        elif top == 'devtools':
            continue
        elif part_of(target) > part_of(here) and (first == top or target.split('/')[-2] == 'presentation'):
            yield number, f'a {here.split("/")[-2]}/ file may not include "{target}"'


def main():
    failed = False
    for source in sorted(SRC.rglob('*')):
        if source.suffix not in ('.cpp', '.h') or not source.is_file():
            continue
        for number, what in problems(source, source.read_text(encoding='utf-8', errors='replace')):
            failed = True
            print(f'{source.relative_to(ROOT)}:{number}: {what}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
