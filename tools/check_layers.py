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
  check_layers.py --globals [ROOT]  list every mutable object the summary counts

The summary also counts, per layer, the mutable objects with static storage
that the sources define: globals (namespace scope, external linkage),
file-scope objects (static or in an unnamed namespace) and statics inside
functions. Constants (const, constexpr) and references are not counted, nor
declarations (extern) apart from their definition. The count reads the
sources as text (comments, literals and preprocessor lines blanked), so an
object a macro defines is not seen.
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


def sources(root, folders):
    """(folder, file, text) for every source file of the folders, in order."""
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            file = folder + "/" + name
            with open(os.path.join(root, file), encoding="utf-8", errors="replace") as f:
                yield folder, file, f.read()


def includes(root, folders):
    """(file, included folder, include path) for every include of another folder."""
    for folder, file, text in sources(root, folders):
        for line in text.splitlines():
            m = INCLUDE.match(line)
            if m and m.group(1) != folder:
                yield file, m.group(1), m.group(1) + "/" + m.group(2)


KEYWORD_SKIP = ("typedef", "using", "template", "static_assert", "friend", "enum", "namespace",
                "struct", "class", "union", "concept", "asm")
NAME = re.compile(r"[A-Za-z_][A-Za-z_0-9:]*")


MACRO_CALL = re.compile(r"^[A-Z_][A-Z0-9_]*\([^;]*\)[ \t]*$", re.M)


def strip_code(text):
    """The text with comments, string and character literals and preprocessor lines
    blanked (newlines kept so line numbers stay right)."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if at_line_start and c == "#":
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
            continue
        m = re.match(r'R"([^(]*)\(', text[i:i + 20])
        if m:
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isdigit() and text[i + 1:i + 2].isalnum():
                # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        if c == "\n":
            at_line_start = True
        out.append(c)
        i += 1
    # A macro invoked on a line of its own ends no statement: keep it apart.
    return MACRO_CALL.sub(lambda m: m.group(0) + ";", "".join(out))


def split_top(text, sep=","):
    parts, depth, cur = [], 0, []
    for ch in text:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur))
    return parts


def declarator_name(decl):
    """The name a declarator declares: the last name before its initialiser,
    array bounds or (for a function pointer) the parenthesis that holds it."""
    m = re.search(r"\(\s*\*\s*(?:(?:const|volatile)\s+)*([A-Za-z_][A-Za-z_0-9:]*)\s*\)", decl)
    if m:
        return m.group(1)
    head = re.split(r"=|\[|\{", decl, maxsplit=1)[0]
    names = NAME.findall(head)
    return names[-1] if names else None


def is_const(statement):
    """Whether the objects a statement defines cannot change: constexpr, or const
    on the object itself (not only on what a pointer points at)."""
    if re.search(r"\bconstexpr\b", statement):
        return True
    head = re.split(r"=|\{", statement, maxsplit=1)[0]
    pointer_to_function = re.search(r"\(\s*\*([^)]*)\)", head)
    if pointer_to_function:  # const only between the star and the name counts
        return bool(re.search(r"\bconst\b", pointer_to_function.group(1)))
    if "*" in head:
        return bool(re.search(r"\*\s*const\b", head))
    return bool(re.search(r"\bconst\b", head))


def variable_names(statement):
    """The mutable objects a statement at namespace scope (or a static statement
    in a function) defines, or [] when it defines none."""
    s = " ".join(statement.split())
    if not s:
        return []
    words = s.split()
    if words[0] in KEYWORD_SKIP or s.startswith("extern \"C\""):
        if not (words[0] in ("struct", "class", "union", "enum") and "{}" in s and
                re.search(r"\}\s*[A-Za-z_]", s)):
            return []
    if words[0] == "extern" and "=" not in s:
        return []  # a declaration: the definition is counted where it is
    if is_const(s):
        return []
    head = s.split("=")[0]
    if "(" in head and not re.match(r"[^(]*\(\s*\*", head):
        return []  # a function declaration (its parameters may be pointers to functions)
    if re.search(r"\boperator\b", s):
        return []
    # "static struct { ... } name;": the declarators follow the body.
    body = re.sub(r"^.*?\b(struct|class|union|enum)\b[^{]*\{\}\s*", "", s)
    names = []
    for decl in split_top(body):
        if re.match(r"[^=]*&", decl.split("=")[0]) and not re.search(r"\(\s*\*", decl):
            continue  # a reference names an object defined elsewhere
        name = declarator_name(decl.strip())
        if name and name not in ("static", "inline", "thread_local", "extern"):
            names.append(name)
    return names


FUNC_TAIL = re.compile(r"\)\s*(?:const|noexcept|override|final|mutable|\s)*(?:->[^{;]*)?$")


def scan(text):
    """The mutable objects a source file defines: (name, line, internal) at
    namespace scope, and (name, line) for the statics inside functions."""
    stack = []  # the open braces: ns, anon, class, init, func, block, static_init
    stmt, stmt_line, line = [], 1, 1  # the statement being read and where it began
    pending = []  # for each brace opened at namespace scope: the statement before it
    found, statics = [], []

    def at_namespace():
        return all(k in ("ns", "anon") for k in stack)

    def begin(ch):
        nonlocal stmt_line
        if not ch.isspace() and not "".join(stmt).strip():
            stmt_line = line

    for ch in strip_code(text):
        if ch == "\n":
            line += 1
        if at_namespace():
            if ch == "{":
                prefix = " ".join("".join(stmt).split())
                pending.append(prefix)
                if re.match(r"(inline\s+)?namespace\b", prefix) or prefix.startswith('extern ""'):
                    stack.append("anon" if prefix == "namespace" else "ns")
                    pending.pop()
                    stmt = []
                elif re.search(r"\b(struct|class|union|enum)\b", prefix) and not re.search(
                        r"[=(]", prefix):
                    stack.append("class")
                elif FUNC_TAIL.search(prefix) and "=" not in prefix.split("(")[0]:
                    stack.append("func")
                    stmt = []
                else:
                    stack.append("init")
            elif ch == "}":
                if stack:
                    stack.pop()
                stmt = []
            elif ch == ";":
                s = "".join(stmt)
                internal = "anon" in stack or bool(re.match(r"\s*static\b", s))
                found += [(name, stmt_line, internal) for name in variable_names(s)]
                stmt = []
            else:
                begin(ch)
                stmt.append(ch)
            continue
        in_function = "func" in stack
        if ch == "{":
            s = " ".join("".join(stmt).split())
            if in_function and re.match(r"static\b", s) and not FUNC_TAIL.search(s):
                stack.append("static_init")  # static T t = {...}: the statement goes on
            else:
                stack.append("block")
                if in_function:
                    stmt = []
        elif ch == "}":
            top = stack.pop()
            if at_namespace():
                prefix = pending.pop()
                # A class or an initialiser: the declarators may follow the brace.
                stmt = list(prefix + " {} ") if top in ("class", "init") else []
            elif in_function and top != "static_init":
                stmt = []
            elif top == "static_init":
                stmt.append("{}")
        elif in_function and "static_init" not in stack:
            if ch == ";":
                s = " ".join("".join(stmt).split())
                if re.match(r"static\b", s) and not s.startswith("static_assert"):
                    statics += [(name, stmt_line) for name in variable_names(s)]
                stmt = []
            else:
                begin(ch)
                stmt.append(ch)
    return found, statics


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


def mutable_objects(root, folders):
    """(file, line, name, where) for every mutable object the folders define;
    where is "global", "file" or "function"."""
    for _, file, text in sources(root, folders):
        found, statics = scan(text)
        for obj, line, internal in found:
            yield file, line, obj, "file" if internal else "global"
        for obj, line in statics:
            yield file, line, obj, "function"


def main(argv):
    figures = "--figures" in argv
    list_globals = "--globals" in argv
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
    objects = list(mutable_objects(root, folders))
    per_layer = {f: {"global": 0, "file": 0, "function": 0} for f in folders}
    for file, _, _, where in objects:
        per_layer[file.split("/")[0]][where] += 1
    print(f"layers: {len(order)} in order, {len(upward)} upward includes "
          f"({len(known)} listed as still to go), {len(loops)} folder cycles, "
          f"{len(mutual)} mutual pairs")
    totals = [sum(c[w] for c in per_layer.values()) for w in ("global", "file", "function")]
    print(f"layers: {len(objects)} mutable objects: {totals[0]} globals, {totals[1]} file-scope, "
          f"{totals[2]} in functions; per layer (globals, file-scope, in functions):")
    print("layers:  " + ", ".join(
        f"{f} {c['global']}/{c['file']}/{c['function']}"
        for f, c in sorted(per_layer.items(), key=lambda item: rank[item[0]])))
    if list_globals:
        for file, line, name, where in objects:
            print(f"{file}:{line}: {where} {name}")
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
