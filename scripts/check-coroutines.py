#!/usr/bin/env python3
"""Fails on the coroutine forms GCC 12 miscompiles (docs/runtime.md, "Compiler and library
pitfalls"): `co_await` inside the condition of if/while/for/switch or behind `!`, `&&`, `||`,
`?`, `co_await` on a braced temporary (`co_await Type{...}`) or inside one
(`Type{co_await ...}`); and `co_return` of a data member (`co_return member_;`), which QCoro's task
moves from, leaving the member empty.

Usage: check-coroutines.py [folders...]   (default: src tests fuzz benchmarks)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = sys.argv[1:] or ["src", "tests", "fuzz", "benchmarks"]

CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<d>[^(]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
KEYWORD = re.compile(r'\b(if|while|for|switch)\s*(?:constexpr\s*)?\(')
OPERATOR = re.compile(r'(!|&&|\|\||\?)\s*co_await\b')
BRACED = re.compile(r'\bco_await\s+[A-Za-z_][\w:]*(?:<[^;{}()]*>)?\s*\{')
INSIDE_BRACED = re.compile(r'\b[A-Za-z_][\w:]*(?:<[^;{}()]*>)?\{\s*co_await\b')
MEMBER = re.compile(r'\bco_return\s+(?:this->\s*\w+|[A-Za-z]\w*_)\s*;')
AWAIT_ADVICE = 'bind the awaited value to a variable first'


def blank(match):
    """Keeps line breaks so that offsets still give line numbers."""
    return re.sub(r'[^\n]', ' ', match.group(0))


def closing(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def findings(path):
    text = CODE.sub(blank, path.read_text(encoding='utf-8', errors='replace'))
    line = lambda offset: text.count('\n', 0, offset) + 1
    for m in KEYWORD.finditer(text):
        open_paren = m.end() - 1
        condition = text[open_paren:closing(text, open_paren) + 1]
        if m.group(1) == 'for':
            parts = condition.split(';')
            condition = parts[1] if len(parts) == 3 else ''  # a range-for awaits nothing per turn
        if re.search(r'\bco_await\b', condition):
            yield line(m.start()), 'co_await inside the condition of ' + m.group(1), AWAIT_ADVICE
    for m in OPERATOR.finditer(text):
        yield line(m.start()), 'co_await behind ' + m.group(1), AWAIT_ADVICE
    for m in BRACED.finditer(text):
        yield line(m.start()), 'co_await on a braced temporary', AWAIT_ADVICE
    for m in INSIDE_BRACED.finditer(text):
        yield line(m.start()), 'co_await inside a braced temporary', AWAIT_ADVICE
    for m in MEMBER.finditer(text):
        yield line(m.start()), 'co_return of a data member moves it out', 'return a copy (Type(member_))'


def main():
    failed = False
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob('*')):
            if path.suffix not in ('.cpp', '.h') or not path.is_file():
                continue
            for number, what, advice in findings(path):
                failed = True
                print(f'{path.relative_to(ROOT)}:{number}: {what}; {advice}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
