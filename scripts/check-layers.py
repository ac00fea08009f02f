#!/usr/bin/env python3
"""Fails on an include against the layer order of docs/ARCHITECTURE.md ("Layers").

Top-level folders under src/, each including only itself and the folders to its right:
    main.cpp, devtools  >  bootstrap  >  features, supportdesk  >  singbox, utils  >  core
Inside a folder, by the part of the path:
    presentation  >  notifier  >  data  >  model
(model/ includes no data/, notifier/ or presentation/ of its folder; data/ no notifier/ or
presentation/; notifier/ no presentation/; only presentation/ code, main and devtools include
presentation/ of any folder.)
Between areas (each feature, each folder of core/, and singbox, utils, supportdesk, bootstrap,
devtools), the includes make a graph that has no cycle: two areas never include each other,
however indirectly, so each can be understood, tested and moved with what it stands on alone.

Usage: check-layers.py [SOURCE_ROOT]   (default: the repository's src/)
"""
import collections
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


def problems(source, text, src=SRC):
    here = source.relative_to(src).as_posix()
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


def area_of(path):
    """The area a path under src/ belongs to, or None (main.cpp, a file directly in core/)."""
    folders = path.split('/')
    if folders[0] in ('core', 'features'):
        return '/'.join(folders[:2]) if len(folders) > 2 else None
    return folders[0] if len(folders) > 1 else None


def area_cycles(graph):
    """The strongly connected groups of more than one area (Tarjan's algorithm, iterative)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main():
    src = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else SRC
    failed = False
    # area -> area -> the files that make the edge
    graph = collections.defaultdict(lambda: collections.defaultdict(set))
    for source in sorted(src.rglob('*')):
        if source.suffix not in ('.cpp', '.h') or not source.is_file():
            continue
        text = source.read_text(encoding='utf-8', errors='replace')
        for number, what in problems(source, text, src):
            failed = True
            print(f'{source.relative_to(src.parent)}:{number}: {what}')
        here = area_of(source.relative_to(src).as_posix())
        if here is None:
            continue
        graph[here]
        for m in INCLUDE.finditer(text):
            there = area_of(m.group(1))
            if there and there != here and (src / m.group(1)).is_file():
                graph[here][there].add(source.relative_to(src).as_posix())
    for group in area_cycles(graph):
        failed = True
        print('areas that include each other: ' + ', '.join(group))
        for a in group:
            for b in sorted(graph[a]):
                if b in group:
                    print(f'  {a} -> {b}: ' + ', '.join(sorted(graph[a][b])))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
