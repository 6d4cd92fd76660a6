#!/usr/bin/env python3
"""Checks that each layer's tests reach no higher layer than the one they test.

A test file in tests/<folder>/ may include headers of <folder> and of the
folders before it in tools/layers.txt. A header of tests/ itself (a shared
fixture, tests/support/...) counts as the highest layer that it, or the .cpp
beside it, reaches in turn: including a fixture that starts the whole program
is reaching the top. The includes that still reach higher are listed, one
"file include" a line, in tools/tests_upward.txt; that list may only shrink:
an include not on it fails, and an entry that no longer reaches higher is
named so that its line can go (it fails nothing, so that the list need not
shrink in the same change that mends the include).

  check_test_layers.py [ROOT]   check, print a summary, exit 1 on a fault
"""
import os
import re
import sys

from check_layers import read_list

INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def includes_of(root, path):
    """The quoted includes of path, a name without a folder taken as beside it."""
    full = os.path.join(root, path)
    if not os.path.exists(full):
        return []
    found = []
    with open(full, encoding="utf-8", errors="replace") as f:
        for m in map(INCLUDE.match, f):
            if m:
                name = m.group(1)
                found.append(name if "/" in name else os.path.dirname(path) + "/" + name)
    return found


def reach(root, path, rank, memo, open_paths=()):
    """The highest layer rank an include of path reaches (-1: none)."""
    top = path.split("/")[0]
    if top in rank:
        return rank[top]
    if top != "tests" or path in open_paths:
        return -1
    if path not in memo:
        files = [path]
        stem, ext = os.path.splitext(path)
        if ext == ".h":
            files.append(stem + ".cpp")
        best = -1
        for f in files:
            for inc in includes_of(root, f):
                best = max(best, reach(root, inc, rank, memo, open_paths + (path,)))
        memo[path] = best
    return memo[path]


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    order = [row[0] for row in read_list(os.path.join(root, "tools", "layers.txt"))]
    rank = {name: i for i, name in enumerate(order)}
    known = {(row[0], row[1]) for row in read_list(os.path.join(root, "tools", "tests_upward.txt"))}
    memo, found, faults, checked = {}, set(), [], 0
    for folder in order:
        where = os.path.join(root, "tests", folder)
        if not os.path.isdir(where):
            continue
        for name in sorted(os.listdir(where)):
            if not name.endswith((".cpp", ".h")):
                continue
            file = f"tests/{folder}/{name}"
            checked += 1
            for inc in includes_of(root, file):
                high = reach(root, inc, rank, memo)
                if high <= rank[folder]:
                    continue
                found.add((file, inc))
                if (file, inc) not in known:
                    faults.append(f"{file}: includes {inc}, which reaches {order[high]}/ "
                                  f"above {folder}/")
    print(f"test layers: {checked} files, {len(found)} includes reaching above their layer "
          f"({len(known)} listed as still to go)")
    for file, inc in sorted(known - found):
        print(f"test layers: tools/tests_upward.txt: '{file} {inc}' no longer reaches higher; "
              "remove the line")
    for fault in faults:
        print("test layers:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
