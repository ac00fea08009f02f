#!/usr/bin/env python3
"""Fails when a compile command of a configured build holds a path of the checkout where ccache
cannot rewrite it: inside a -D value. Such a file misses the cache in every other checkout (a CI
clone); paths of the checkout belong in the generated build_paths.h.

Usage: check-cache-keys.py BUILD_DIR
"""
import json
import pathlib
import shlex
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    source = pathlib.Path(__file__).resolve().parent.parent
    roots = {str(build), str(source)}
    bad = {}
    for entry in json.loads((build / 'compile_commands.json').read_text()):
        arguments = entry.get('arguments') or shlex.split(entry['command'])
        for argument in arguments:
            if argument.startswith('-D') and any(root in argument for root in roots):
                bad.setdefault(argument, entry['file'])
    for argument, example in sorted(bad.items()):
        print(f'{argument}: a path of the checkout in a definition (e.g. {example})')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
