#!/usr/bin/env python3
"""Figures of the program's hidden state, computed from the sources (and, for
one key's path, from a run of a build), so that they can be taken again on
any checkout and compared.

  code_figures.py [ROOT]                 the figures from the sources of ROOT
  code_figures.py --key-path=BUILD [ROOT] also one key's path through BUILD/quadrel
  code_figures.py --list [ROOT]          each figure's items as well

The figures:
- functions taking a window or document number: functions with an int
  parameter named d, v, view, window, doc or win that indexes an array with
  it, tests it against the current window, lends it to the window seam, or
  passes it on in the place where another such function takes its number;
- arguments through globals: fields of a global object saved and put back
  (or raised and lowered) within one function around the calls it makes;
- file-scope mutable objects and mutable objects per layer, as the layer
  check counts them (tools/check_layers.py);
- files behind a node kind: for each NK_ constant the files that name it
  beyond its definition (the cases, tests and table rows of its behaviour);
- one key's path: the movie "a+b" played headless under callgrind, and the
  cycle of the main loop that takes "+" into the equation "a": the source
  files whose code ran, their layers, and the calls from a layer into a
  higher one (each a trip back up through a seam of operation slots).
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

FUNCTION = re.compile(r"([A-Za-z_][A-Za-z_0-9]*)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*"
                      r"(?:const\s*)?(?:noexcept\s*)?\{")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "return", "sizeof", "catch"}
WINDOW_PARAMETER = re.compile(r"\s*int\s+(d|v|view|window|doc|win)\s*(=.*)?$")


def layer_order(root):
    return [row[0] for row in check_layers.read_list(os.path.join(root, "tools", "layers.txt"))]


def sources(root, order):
    """(file, code with comments and literals blanked) for every layer's file."""
    for folder in order:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                    yield f"{folder}/{name}", check_layers.strip_code(f.read())


def closing(code, start, open_ch, close_ch):
    """The index just past the bracket that closes the one opened before start."""
    depth, i = 1, start
    while i < len(code) and depth:
        if code[i] == open_ch:
            depth += 1
        elif code[i] == close_ch:
            depth -= 1
        i += 1
    return i


def function_bodies(files):
    """(name, file, parameter texts, body) for every function defined."""
    for file, code in files:
        for m in FUNCTION.finditer(code):
            if m.group(1) in NOT_FUNCTIONS:
                continue
            end = closing(code, m.end(), "{", "}")
            yield m.group(1), file, check_layers.split_top(m.group(2)), code[m.end():end]


def window_number_functions(files):
    """{(function, file): parameter position} for functions taking a window or
    document number."""
    defs = []
    for name, file, params, body in function_bodies(files):
        numbered = {}
        for pos, p in enumerate(params):
            m = WINDOW_PARAMETER.match(p)
            if m:
                numbered[m.group(1)] = pos
        if numbered:
            defs.append((name, file, numbered, body))
    takes = {}
    for name, file, numbered, body in defs:
        for p, pos in numbered.items():
            uses = [r"\w\s*\[\s*" + p + r"\s*\]", r"\b" + p + r"\s*<\s*0\s*\?\s*[\w.]*current_view",
                    r"current_view\s*=\s*" + p + r"\s*;", r"window_ops\.\w+\(\s*" + p + r"\b"]
            if any(re.search(u, body) for u in uses):
                takes[(name, file)] = pos
    by_name = {}
    changed = True
    while changed:
        changed = False
        by_name = {}
        for (name, _), pos in takes.items():
            by_name.setdefault(name, set()).add(pos)
        for name, file, numbered, body in defs:
            if (name, file) in takes:
                continue
            for call in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", body):
                if call.group(1) not in by_name:
                    continue
                args = [a.strip() for a in check_layers.split_top(
                    body[call.end():closing(body, call.end(), "(", ")") - 1])]
                passed = [p for p in numbered for pos in by_name[call.group(1)]
                          if pos < len(args) and re.fullmatch(r"(.*\?.*:\s*)?" + p, args[pos])]
                if passed:
                    takes[(name, file)] = numbered[passed[0]]
                    changed = True
                    break
    return takes


def argument_globals(files, objects):
    """{field: [function, ...]} for fields of global objects saved and put back,
    or raised and lowered, around calls within one function."""
    names = sorted({name.split("::")[-1] for _, _, name, where in objects if where != "function"},
                   key=len, reverse=True)
    if not names:
        return {}
    alt = "|".join(names)
    field = r"((?:%s)(?:\.\w+|\[[^\]]*\])*)" % alt
    found = {}
    for name, file, _, body in function_bodies(files):
        where = f"{file}:{name}"
        for m in re.finditer(r"(\w+)\s*=\s*\b" + field + r"\s*;", body):
            local, g = m.group(1), m.group(2)
            if local != g and re.search(r"\b" + re.escape(g) + r"\s*=\s*" + local + r"\s*;",
                                        body[m.end():]):
                found.setdefault(g, set()).add(where)
        for m in re.finditer(r"\b" + field + r"\s*(\+\+|=\s*(?:true|1)\s*);", body):
            g = m.group(1)
            back = r"--" if m.group(2) == "++" else r"=\s*(?:false|0)\s*"
            if re.search(r"\b" + re.escape(g) + r"\s*" + back + ";", body[m.end():]):
                found.setdefault(g, set()).add(where)
    return {g: sorted(w) for g, w in found.items()}


def node_kind_files(files):
    """{NK_ name: [files naming it beyond its definition]}."""
    files = list(files)
    kinds = {}
    for file, code in files:
        for m in re.finditer(r"\b(NK_[A-Z0-9_]+)\s*=[^=]", code):
            kinds.setdefault(m.group(1), file)
    out = {}
    for kind in kinds:
        word = re.compile(r"\b" + kind + r"\b")
        defining = re.compile(r"\b" + kind + r"\s*=[^=]")
        out[kind] = sorted(f for f, code in files
                           if len(word.findall(code)) > len(defining.findall(code)))
    return out


# --- one key's path -------------------------------------------------------

MOVIE = "[0 97 a] [0 43 +] [0 98 b] "  # the cycle of "+" is the main loop's second


def callgrind_cycle(build, root):
    """The callgrind profile of the main loop's second cycle, as a path."""
    work = tempfile.mkdtemp(prefix="key_path.")
    with open(os.path.join(work, "movie"), "w") as f:
        f.write(MOVIE)
    shutil.copy(os.path.join(root, "examples", "qdrl.hlp"), work)
    env = dict(os.environ, QUADREL_DISPLAY="none", QUADREL_PACE="0")
    subprocess.run(["valgrind", "--tool=callgrind", "--dump-before=main_loop_cycle*",
                    "--callgrind-out-file=" + os.path.join(work, "cg.out"),
                    os.path.join(os.path.abspath(build), "quadrel")],
                   cwd=work, env=env, capture_output=True, check=True)
    # cg.out.1 is the start-up, cg.out.2 the first cycle, cg.out.3 the second.
    return os.path.join(work, "cg.out.3"), work


def read_callgrind(path):
    """(files whose code ran, {(caller, its file, callee, its file): calls})."""
    tables = {"fl": {}, "fn": {}}

    def named(kind, value):
        m = re.match(r"\((\d+)\)(?:\s+(.*))?$", value)
        if not m:
            return value
        table = tables["fn" if kind.endswith("fn") else "fl"]
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1), "?")

    fl = fn = cfn = cfl = None
    files, edges = set(), {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if not sep or " " in key:
                continue
            if key == "fl":
                fl = named(key, value)
                files.add(fl)
            elif key in ("fi", "fe"):
                files.add(named(key, value))
            elif key == "fn":
                fn = named(key, value)
            elif key in ("cfl", "cfi"):
                cfl = named(key, value)
            elif key == "cfn":
                cfn = named(key, value)
            elif key == "calls":
                edge = (fn, fl, cfn, cfl or fl)
                edges[edge] = edges.get(edge, 0) + int(value.split()[0])
                cfl = None
    return files, edges


def key_path(build, root, order, files):
    rank = {name: i for i, name in enumerate(order)}
    real_root = os.path.realpath(root)
    # A function's layer is that of the file defining it: the profile names
    # the file of its first instruction, which may be code inlined from a header.
    defined = {}
    for name, file, _, _ in function_bodies(files):
        defined.setdefault(name, set()).add(file)

    def home(function, profile_file):
        if re.match(r"[^(]*<", function or "") or "{lambda" in (function or ""):
            return None  # a template or lambda is compiled into the code that uses it
        base = re.sub(r"\(.*$", "", function or "").split("::")[-1]
        candidates = defined.get(base, set())
        if profile_file in candidates or len(candidates) != 1:
            return profile_file
        return next(iter(candidates))

    def ours(file):
        if not file or not os.path.isabs(file):
            return None
        rel = os.path.relpath(os.path.realpath(file), real_root)
        return rel if rel.split("/")[0] in rank else None

    profile, work = callgrind_cycle(build, root)
    try:
        profiled, edges = read_callgrind(profile)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ran = sorted({ours(f) for f in profiled if ours(f)})
    layers = sorted({f.split("/")[0] for f in ran}, key=rank.get)
    upward = []
    for (caller, caller_file, callee, callee_file), calls in sorted(edges.items()):
        a, b = ours(caller_file), ours(callee_file)
        a, b = a and home(caller, a), b and home(callee, b)
        if a and b and calls > 0 and rank[b.split("/")[0]] > rank[a.split("/")[0]]:
            upward.append(f"{a}: {caller} -> {b}: {callee}")
    return ran, layers, upward


def main(argv):
    listing = "--list" in argv
    build = next((a.split("=", 1)[1] for a in argv if a.startswith("--key-path=")), None)
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    order = layer_order(root)
    files = list(sources(root, order))
    objects = list(check_layers.mutable_objects(root, [f for f in order
                                                        if os.path.isdir(os.path.join(root, f))]))

    takes = window_number_functions(files)
    per_layer = {}
    for _, file in takes:
        per_layer[file.split("/")[0]] = per_layer.get(file.split("/")[0], 0) + 1
    print(f"functions taking a window or document number: {len(takes)} ("
          + ", ".join(f"{f} {per_layer[f]}" for f in order if f in per_layer) + ")")
    if listing:
        for name, file in sorted(takes, key=lambda t: (t[1], t[0])):
            print(f"  {file}: {name}")

    carried = argument_globals(files, objects)
    print(f"fields carrying arguments (saved and put back, or raised and lowered, "
          f"around calls): {len(carried)}")
    if listing:
        for g, where in sorted(carried.items()):
            print(f"  {g}: {', '.join(where)}")

    file_scope = [o for o in objects if o[3] == "file"]
    print(f"file-scope mutable objects: {len(file_scope)}")
    if listing:
        for file, line, name, _ in file_scope:
            print(f"  {file}:{line}: {name}")
    counts = {f: [0, 0, 0] for f in order}
    for file, _, _, where in objects:
        counts[file.split("/")[0]][("global", "file", "function").index(where)] += 1
    print(f"mutable objects per layer (globals/file-scope/in functions), {len(objects)} in all: "
          + ", ".join(f"{f} {'/'.join(map(str, c))}" for f, c in counts.items()))

    kinds = node_kind_files(files)
    sizes = sorted(len(v) for v in kinds.values())
    if sizes:
        print(f"files behind a node kind: NK_SQRT {len(kinds.get('NK_SQRT', []))}, median "
              f"{statistics.median(sizes):g}, most {sizes[-1]} over {len(kinds)} kinds; "
              f"{len({f for v in kinds.values() for f in v})} files name one")
    if listing:
        for kind, where in sorted(kinds.items()):
            print(f"  {kind} {len(where)}: {' '.join(where)}")

    if build:
        ran, layers, upward = key_path(build, root, order, files)
        print(f"one key's path (+ typed after a): {len(ran)} files, {len(layers)} layers "
              f"({' '.join(layers)}); calls up into a higher layer: {len(upward)}")
        if listing:
            for f in ran:
                print(f"  {f}")
        for u in upward:
            print(f"  up: {u}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
