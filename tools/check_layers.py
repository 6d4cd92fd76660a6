#!/usr/bin/env python3
"""Checks that the program's folders depend only downward.

tools/layers.txt orders the folders from the machine up; a file may include
headers of its own folder and of folders listed before it. The check also
fails on a source folder missing from the order and on a cycle between
folders. Should a move ever need to land in steps, the includes that still
run upward can be listed, one "file include" a line, in
tools/layers_upward.txt: that list may only shrink (an entry whose include
is gone is an error too), and while it has entries cycles are not failed.

  check_layers.py [ROOT]            check, print a summary, exit 1 on a fault
  check_layers.py --figures [ROOT]  print the folder graph as well
  check_layers.py --libs=DIR [ROOT] also check the built libraries DIR/libq<folder>.a:
                                    no symbol a layer uses may be defined in a higher one
"""
import os
import re
import subprocess
import sys

OUTSIDE = {"tests", "tools", "bench", "examples"}  # above every layer
INCLUDE = re.compile(r'\s*#\s*include\s*"([a-z_]+)/([^"]+)"')


def read_list(path):
    rows = []
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.split("#", 1)[0].strip()
            if line:
                rows.append(line.split())
    return rows


def source_folders(root):
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if not os.path.isdir(path) or name.startswith(".") or name.startswith("build"):
            continue
        if name in OUTSIDE:
            continue
        if any(f.endswith((".cpp", ".h")) for f in os.listdir(path)):
            yield name


def includes(root, folders):
    """(file, included folder, include path) for every include of another folder."""
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            file = folder + "/" + name
            with open(os.path.join(root, file), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) != folder:
                        yield file, m.group(1), m.group(1) + "/" + m.group(2)


def cycles(graph):
    """The strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def symbols(lib, *flags):
    out = subprocess.run(["nm", "-C", *flags, lib], capture_output=True, text=True, check=True)
    undefined = flags == ("-u",)
    for line in out.stdout.splitlines():
        parts = line.split(None, 1 if undefined else 2)
        if undefined and len(parts) == 2 and parts[0] == "U":
            yield parts[1]
        elif not undefined and len(parts) == 3 and parts[1] in "TDBRVW":
            yield parts[2]


def link_faults(libdir, order, rank):
    """Calls from a layer's library into a higher layer's, as fault lines."""
    owner, wanted = {}, {}
    for folder in order:
        lib = os.path.join(libdir, f"libq{folder}.a")
        if os.path.exists(lib):
            for name in symbols(lib, "--defined-only"):
                owner.setdefault(name, folder)
            wanted[folder] = set(symbols(lib, "-u"))
    faults = []
    for folder, names in wanted.items():
        for name in sorted(names):
            there = owner.get(name)
            if there and rank[there] > rank[folder]:
                faults.append(f"libq{folder}.a uses {name} from the higher layer {there}/")
    return faults, len(wanted)


def main(argv):
    figures = "--figures" in argv
    libdir = next((a.split("=", 1)[1] for a in argv if a.startswith("--libs=")), None)
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    order = [row[0] for row in read_list(os.path.join(root, "tools", "layers.txt"))]
    rank = {name: i for i, name in enumerate(order)}
    known = {(row[0], row[1]) for row in read_list(os.path.join(root, "tools", "layers_upward.txt"))}
    faults = []

    folders = list(source_folders(root))
    for folder in folders:
        if folder not in rank:
            faults.append(f"{folder}/: a source folder missing from tools/layers.txt")
    folders = [f for f in folders if f in rank]

    graph, edges, upward, seen = {}, {}, [], set()
    for file, target, path in includes(root, folders):
        if target not in rank:
            continue  # not one of ours (a tool's header, say)
        graph.setdefault(file.split("/")[0], set()).add(target)
        pair = (file.split("/")[0], target)
        edges[pair] = edges.get(pair, 0) + 1
        if rank[target] > rank[file.split("/")[0]]:
            upward.append((file, path))
            seen.add((file, path))
            if (file, path) not in known:
                faults.append(f"{file}: includes {path} from a higher layer")
    for file, path in sorted(known - seen):
        faults.append(f"tools/layers_upward.txt: '{file} {path}' no longer exists; remove the line")

    loops = cycles(graph)
    mutual = sorted((a, b) for (a, b) in edges if a < b and (b, a) in edges)
    if loops and not known:
        for loop in loops:
            faults.append("folders form a cycle: " + " ".join(loop))

    if libdir:
        found, checked = link_faults(libdir, order, rank)
        faults += found
        print(f"layers: {checked} libraries checked, {len(found)} calls into a higher layer")
    print(f"layers: {len(order)} in order, {len(upward)} upward includes "
          f"({len(known)} listed as still to go), {len(loops)} folder cycles, "
          f"{len(mutual)} mutual pairs")
    if figures:
        for loop in loops:
            print("cycle:", " ".join(loop))
        for a, b in mutual:
            print("mutual:", a, b)
        for (a, b), n in sorted(edges.items(), key=lambda e: (rank[e[0][0]], rank[e[0][1]])):
            print(f"{a} -> {b} {n}{'  upward' if rank[b] > rank[a] else ''}")
    for fault in faults:
        print("layers:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
