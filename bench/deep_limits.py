#!/usr/bin/env python3
"""The deepest equation of each shape the program handles on a given stack.

For each shape (nested parentheses, a long chain of +, a tower of fractions,
nested calls of a function, a tower of powers, nested negations) it finds, by
doubling and then bisecting, the largest size whose worksheet the program
loads, draws, calculates (showing the right result) and saves back, and
whose saved file loads and saves again to the same bytes, with the stack
limited by ulimit -s (8 MiB unless told otherwise). A run that ends by a
signal (a stack overflow), that shows a message about the equation, or that
saves other bytes counts as a failure.

    bench/deep_limits.py build/quadrel build/qmovie [--stack KiB] [--max N] [SHAPE...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

END = "\x11"


def shapes():
    def nest(n):
        return "x:" + "(" * n + "1" + ")" * n, "x = 1"

    def plus(n):
        return "x:" + "+".join(["1"] * n), "x = %d" % n

    def fractions(n):
        return "x:" + "1/" * n + "1", "x = 1"

    def calls(n):
        return "x:" + "f(" * n + "1" + ")" * n, "x = 1"

    def powers(n):
        return "x:" + "1^" * n + "1", "x = 1"

    def negations(n):
        return "x:" + "-" * n + "1", "x = %d" % (1 if n % 2 == 0 else -1)

    def roots(n):
        return "x:" + "\\" * n + "1", "x = 1"

    def sums(n):
        return "x:" + "j$" * n + "1", "x = 1"

    return {
        "parentheses": nest,
        "plus": plus,
        "fractions": fractions,
        "calls": calls,
        "powers": powers,
        "negations": negations,
        "roots": roots,
        "sums": sums,
    }


def worksheet(shape, n):
    body, shown = shapes()[shape](n)
    records = []
    if shape == "calls":
        records.append(".EQN 0 0 1 5 \nf(y):y" + END + "\n")
    if shape == "sums":
        records.append(".EQN 0 0 1 5 \nj:1;1" + END + "\n")
    records.append(".EQN 2 0 1 5 \n" + body + END + "\n")
    records.append(".EQN 4 0 1 5 \nx=" + END + "\n")
    return "".join(records), shown


def run(program, movie_tool, folder, script, stack_kib, timeout):
    with open(os.path.join(folder, "keys"), "w") as f:
        f.write(script)
    subprocess.run([movie_tool, "keys", "movie"], cwd=folder, check=True)
    env = dict(os.environ, QUADREL_DISPLAY="none", QUADREL_PACE="0",
               QUADREL_MEMORY="1073741824",
               QUADREL_SCREEN_TEXT=os.path.join(folder, "screen.txt"))
    cmd = "ulimit -s %d && exec '%s' D.QDL" % (stack_kib, program)
    try:
        p = subprocess.run(["bash", "-c", cmd], cwd=folder, env=env, timeout=timeout,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except subprocess.TimeoutExpired:
        return False, "timed out"
    screen = ""
    if os.path.exists(os.path.join(folder, "screen.txt")):
        with open(os.path.join(folder, "screen.txt"), encoding="utf-8") as f:
            screen = f.read()
    if p.returncode != 0 or b"end of movie" not in p.stdout:
        return False, "status %d" % p.returncode
    return True, screen


def works(program, movie_tool, shape, n, stack_kib, timeout):
    folder = tempfile.mkdtemp(prefix="quadrel-limits-")
    try:
        stored, shown = worksheet(shape, n)
        with open(os.path.join(folder, "D.QDL"), "w", encoding="latin-1") as f:
            f.write(stored)
        ok, screen = run(program, movie_tool, folder, "{F9}{F6}{Enter}y{Enter}", stack_kib,
                         timeout)
        if not ok:
            return False, screen
        if shown not in screen or "lost" in screen or "too" in screen:
            return False, "screen without '%s'" % shown
        with open(os.path.join(folder, "D.QDL"), encoding="latin-1") as f:
            saved = f.read()
        ok, screen = run(program, movie_tool, folder, "{F6}{Enter}y{Enter}", stack_kib, timeout)
        if not ok:
            return False, "reload: " + screen
        with open(os.path.join(folder, "D.QDL"), encoding="latin-1") as f:
            if f.read() != saved:
                return False, "saved again with other bytes"
        return True, ""
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def deepest(program, movie_tool, shape, stack_kib, limit, timeout):
    good, bad, why = 0, None, ""
    n = 500
    while n <= limit:
        ok, why_n = works(program, movie_tool, shape, n, stack_kib, timeout)
        if not ok:
            bad, why = n, why_n
            break
        good = n
        n *= 2
    if bad is None:
        return good, "no failure up to %d" % good
    while bad - good > max(good // 50, 1):
        mid = (good + bad) // 2
        ok, why_n = works(program, movie_tool, shape, mid, stack_kib, timeout)
        if ok:
            good = mid
        else:
            bad, why = mid, why_n
    return good, "%d fails: %s" % (bad, why)


def main(argv):
    args = list(argv[1:])
    stack, limit = 8192, 200000
    if "--stack" in args:
        i = args.index("--stack")
        stack = int(args[i + 1])
        del args[i:i + 2]
    if "--max" in args:
        i = args.index("--max")
        limit = int(args[i + 1])
        del args[i:i + 2]
    if len(args) < 2:
        print(__doc__)
        return 2
    program, movie_tool = os.path.abspath(args[0]), os.path.abspath(args[1])
    wanted = args[2:] or list(shapes())
    print("deepest equation that loads, calculates and saves with a %d KiB stack:" % stack)
    for shape in wanted:
        n, why = deepest(program, movie_tool, shape, stack, limit, 600)
        print("  %-12s %7d  (%s)" % (shape, n, why), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
