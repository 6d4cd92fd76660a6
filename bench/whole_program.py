#!/usr/bin/env python3
"""Costs of the whole program, driven as a user drives it: a movie of keys
played headless (pace 0) by build/quadrel on a generated worksheet.

Each figure is the difference between two runs that differ only in the work
measured (a run that also types K keys, against the same run without them),
so start-up, loading and the walk to the place cancel out.  Runs of the
pair are interleaved, repeated, and the median taken; every ratio is formed
inside one repetition and given as the range over the repetitions.  The
references are measured in the same script: CPython executing the same
assignments, CPython appending to a list, and /bin/true for start-up.

    bench/whole_program.py [--build build] [--reps 5] [--sizes 1000,10000,100000] [--only NAME,...]

Run it on one core (taskset -c K bench/whole_program.py ...): the in-process
counterparts and CPython then run on the same core.

Figures (NAME):
  keys       one key (a digit, then Backspace) into the first, middle and
             last region of N equations, manual mode
  ctrl_end   Ctrl-End then Ctrl-Home on N uncalculated equations in manual
             mode (the walks and two screens drawn, nothing calculated),
             against the same in process (bench_large
             BM_CtrlEndAndHomeManual); and Ctrl-End in automatic mode, which
             brings every equation above the last up to date, against the
             in-process calculation of the same worksheet just loaded
             (BM_CalculateLoadedSheet)
  f9         F9 in the last of N uncalculated equations in manual mode, which
             calculates all of them, against the in-process calculation
             of the same worksheet and CPython exec of the same assignments
  fanout     an edit of x1 with N definitions that use it, and with a chain
             of N definitions each using the one before, against the same
             edit in process (BM_EditFirstOfSheet)
  array      x[i := i^2 for i up to 1023 ... 8190, against the same
             worksheet calculated in process and CPython's append
  startup    a headless run of an empty movie: time and peak memory, against
             /bin/true

The in-process counterparts need build/bench/bench_large (Google Benchmark);
without it those columns are left out.
"""
import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PER_ROW = 4


def eqn(drow, dcol, body):
    return ".EQN %d %d 1 %d \n%s\x11\n" % (drow, dcol, len(body) + 2, body)


def sheet(bodies, per_row=PER_ROW, width=20):
    """Worksheet text: the bodies laid out per_row to a row."""
    out = []
    for i, body in enumerate(bodies):
        drow = 0 if i == 0 else (1 if i % per_row == 0 else 0)
        dcol = 0 if i == 0 else (-width * (per_row - 1) if i % per_row == 0 else width)
        out.append(eqn(drow, dcol, body))
    return "".join(out)


def recalc_bodies(n):
    """Definitions a<i> := i and, every other one, the sum of two before it shown."""
    return ["a%d:%d" % (i, i) if i % 2 == 0 or i < 2 else "a%d+a%d=" % (i - 3, i - 1)
            for i in range(n)]


def recalc_python(n):
    lines = []
    for i in range(n):
        lines.append("a%d=%d" % (i, i) if i % 2 == 0 or i < 2 else "r=a%d+a%d" % (i - 3, i - 1))
    return "\n".join(lines)


class Runner:
    def __init__(self, build):
        self.quadrel = str(pathlib.Path(build).resolve() / "quadrel")
        self.qmovie = str(pathlib.Path(build).resolve() / "qmovie")
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="quadrel-whole-"))
        self.count = 0

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, sheet_text, keys, switches=("/M",)):
        """Seconds one headless run takes, and its peak memory in KiB."""
        self.count += 1
        work = self.tmp / ("r%d" % self.count)
        work.mkdir()
        if sheet_text is not None:
            (work / "S.QDL").write_text(sheet_text, encoding="latin-1")
        (work / "k.keys").write_text(keys, encoding="utf-8")
        subprocess.run([self.qmovie, str(work / "k.keys"), str(work / "movie")], check=True)
        env = dict(os.environ, QUADREL_DISPLAY="none", QUADREL_PACE="0",
                   QUADREL_MEMORY="1000000000")
        for k in ("QUADREL_SCREENSHOT", "QUADREL_SCREEN_TEXT", "QUADREL_INPUT",
                  "QUADREL_KEYBOARD", "QUADREL_RECORD"):
            env.pop(k, None)
        args = [self.quadrel, *switches] + (["S.QDL"] if sheet_text is not None else [])
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        t0 = time.perf_counter()
        p = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        t = time.perf_counter() - t0
        rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        out = p.stdout.decode("latin-1")
        if p.returncode != 0 or "end of movie" not in out:
            raise RuntimeError("run failed (%d): %s" % (p.returncode, out[-300:]))
        shutil.rmtree(work, ignore_errors=True)
        return t, max(rss, before)

    def pair(self, sheet_text, keys_a, keys_b, reps, switches=("/M",)):
        """Per-repetition seconds that keys_b takes more than keys_a."""
        out = []
        for _ in range(reps):
            a, _ = self.run(sheet_text, keys_a, switches)
            b, _ = self.run(sheet_text, keys_b, switches)
            out.append(b - a)
        return out

    def diff(self, sheet_text, base_keys, extra_keys, reps, switches=("/M",)):
        """Per-repetition seconds of extra_keys after base_keys."""
        return self.pair(sheet_text, base_keys, base_keys + extra_keys, reps, switches)


def python_seconds(code, reps=5):
    """Best of reps of running code inside one interpreter (start-up excluded)."""
    prog = ("import time\nsrc=open(0).read()\nc=compile(src,'s','exec')\nbest=1e9\n"
            "for _ in range(%d):\n g={}\n t=time.perf_counter()\n exec(c,g)\n"
            " best=min(best,time.perf_counter()-t)\nprint(best)\n" % reps)
    p = subprocess.run([sys.executable, "-c", prog], input=code.encode(), capture_output=True,
                       check=True)
    return float(p.stdout)


def span(values, scale=1.0, fmt="%.3g"):
    lo, hi = min(values) * scale, max(values) * scale
    return (fmt % lo) if fmt % lo == fmt % hi else (fmt % lo) + "-" + (fmt % hi)


def fig_keys(r, sizes, reps):
    print("keys: one key into a region of N equations (manual mode), microseconds a key")
    for n in sizes:
        # Enough keys that their cost stands well above the run-to-run
        # spread of loading the worksheet.
        K = 5000 if n <= 10000 else 25000
        edit = "1{Backspace}" * K
        text = sheet(recalc_bodies(n))
        rows = {}
        # {End} repeats at most 10,000 times a brace: several braces.
        half = n // 2
        middle = "{Ctrl-Home}" + "{End*10000}" * (half // 10000) + \
            ("{End*%d}" % (half % 10000) if half % 10000 else "")
        for name, nav in (("first", "{Ctrl-Home}"), ("middle", middle), ("last", "{Ctrl-End}")):
            rows[name] = [d / (2 * K) for d in r.diff(text, nav, edit, reps)]
        ratio = [l / f for l, f in zip(rows["last"], rows["first"])]
        mid = [m / f for m, f in zip(rows["middle"], rows["first"])]
        print("  N=%-7d first %s  middle %s  last %s   middle/first %s  last/first %s" % (
            n, span(rows["first"], 1e6), span(rows["middle"], 1e6), span(rows["last"], 1e6),
            span(mid, 1, "%.2f"), span(ratio, 1, "%.2f")))


def in_process(r, name, sheet_text):
    """Seconds an iteration of bench_large's benchmark `name` takes on the
    worksheet sheet_text; None when bench_large is not built."""
    exe = pathlib.Path(r.quadrel).parent / "bench" / "bench_large"
    if not exe.exists():
        return None
    import json
    r.count += 1
    path = r.tmp / ("in%d.QDL" % r.count)
    path.write_text(sheet_text, encoding="latin-1")
    out = r.tmp / "bench_large.json"
    env = dict(os.environ, QUADREL_BENCH_SHEET=str(path), QUADREL_MEMORY="1000000000")
    subprocess.run([str(exe), "--benchmark_filter=^%s$" % name, "--benchmark_out=%s" % out,
                    "--benchmark_out_format=json"], capture_output=True, check=True, env=env)
    path.unlink()
    found = json.loads(out.read_text())["benchmarks"]
    if not found or found[0].get("error_occurred"):
        raise RuntimeError("%s: %s" % (name, found and found[0].get("error_message")))
    b = found[0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale


def ratios(values, ref, fmt="%.2f"):
    return span([v / ref for v in values], 1, fmt) if ref else "-"


def ms(x):
    return "%.3g" % (x * 1e3) if x else "-"


def fig_ctrl_end(r, sizes, reps):
    J = 200  # Ctrl-End and Ctrl-Home pairs a run: well above the load's spread
    print("ctrl_end: N uncalculated equations, ms; manual mode: a Ctrl-End and Ctrl-Home pair"
          " (nothing calculated) against the same in process; automatic mode: Ctrl-End (all"
          " calculated) against the in-process calculation of the worksheet just loaded")
    for n in sizes:
        text = sheet(recalc_bodies(n))
        walk = [d / J for d in r.diff(text, "", "{Ctrl-End}{Ctrl-Home}" * J, reps)]
        walk_in = in_process(r, "BM_CtrlEndAndHomeManual", text)
        auto = r.diff(text, "", "{Ctrl-End}", reps, ())
        recalc_in = in_process(r, "BM_CalculateLoadedSheet", text)
        print("  N=%-7d manual %s ms, in process %s ms, ratio %s;  automatic %s ms,"
              " in process %s ms, ratio %s" % (
                  n, span(walk, 1e3), ms(walk_in), ratios(walk, walk_in), span(auto, 1e3),
                  ms(recalc_in), ratios(auto, recalc_in)))


def fig_f9(r, sizes, reps):
    print("f9: F9 in the last of N uncalculated equations (manual mode: all are calculated),"
          " ms, against the in-process calculation of the same worksheet just loaded and CPython exec"
          " of the same assignments")
    for n in sizes:
        text = sheet(recalc_bodies(n))
        py = python_seconds(recalc_python(n))
        f9 = r.diff(text, "{Ctrl-End}", "{F9}", reps)
        recalc_in = in_process(r, "BM_CalculateLoadedSheet", text)
        print("  N=%-7d F9 %s ms  in process %s ms  F9/in-process %s  CPython %.3g ms"
              "  F9/CPython %s  in-process/CPython %s" % (
                  n, span(f9, 1e3), ms(recalc_in), ratios(f9, recalc_in), py * 1e3,
                  ratios(f9, py, "%.1f"), "%.1f" % (recalc_in / py) if recalc_in else "-"))


def fig_fanout(r, sizes, reps):
    # A digit typed before x1's value (1, 21, 221, ...), then End: leaving the
    # region calculates it and everything that uses it.
    print("fanout: one edit of x1 (automatic mode) with N dependents, then Ctrl-End, ms an edit;"
          " per dependent against the chain's per definition")
    first = None
    for n in sizes:
        K = max(3, min(100, 100000 // n))  # at most 100 digits: no overflow
        # The same walks with and without the digit: Ctrl-End brings every
        # region above the last up to date, so the edit's dependents are all
        # calculated, not only those on the screen.
        walk = "{Ctrl-Home}{Right*3}{End}{Ctrl-End}" * K
        edit = "{Ctrl-Home}{Right*3}2{End}{Ctrl-End}" * K
        fan = sheet(["x1:1"] + ["y%d:x1+%d" % (i, i) for i in range(n)])
        chain = sheet(["x1:1"] + ["c%d:%s+1" % (i, "x1" if i == 0 else "c%d" % (i - 1))
                                  for i in range(n)])
        f = [d / K for d in r.pair(fan, walk, edit, reps, ())]
        c = [d / K for d in r.pair(chain, walk, edit, reps, ())]
        f_in = in_process(r, "BM_EditFirstOfSheet", fan)
        c_in = in_process(r, "BM_EditFirstOfSheet", chain)
        per = [a / b for a, b in zip(f, c)]
        exp = ""
        if first:
            import math
            exp = "  exponent from N=%d: %.2f" % (first[0], math.log(
                statistics.median(f) / first[1]) / math.log(n / first[0]))
        print("  N=%-7d fan-out %s ms (%s us a dependent)  chain %s ms  fan-out/chain %s%s" % (
            n, span(f, 1e3), span(f, 1e6 / n), span(c, 1e3), span(per, 1, "%.2f"), exp))
        if f_in and c_in:
            print("           in process: fan-out %s ms, ratio %s; chain %s ms, ratio %s" % (
                ms(f_in), ratios(f, f_in), ms(c_in), ratios(c, c_in)))
        first = first or (n, statistics.median(f))


def fig_array(r, reps):
    import math
    R = 20  # arrays filled in one run, for a signal well above start-up noise
    print("array: %d arrays x[i := i^2 for i := 0..n-1 (automatic mode), against CPython "
          "list append" % R)
    prev = None
    empty = sheet(["i:0;1"])
    for n in (1024, 2048, 4096, 8191):
        text = sheet(["i:0;%d" % (n - 1)] + ["x%d[i:i^2" % k for k in range(R)], per_row=1)
        q = [b - a for a, b in ((r.run(empty, "", ())[0], r.run(text, "", ())[0])
                                for _ in range(reps))]
        py = python_seconds("x=[]\nfor i in range(%d): x.append(i*i)\n" % n)
        q_in = in_process(r, "BM_CalculateLoadedSheet", text)
        med = statistics.median(q)
        exp = ""
        if prev and med > 0 and prev[1] > 0:
            exp = "  exponent %.2f" % (math.log(med / prev[1]) / math.log(n / prev[0]))
        per = [x / (R * n) for x in q]
        print("  n=%-5d %s ms, %s ns an element; in process %s ns an element, ratio %s;"
              " CPython %.0f ns an element, ratio %s%s" % (
                  n, span(q, 1e3), span(per, 1e9),
                  "%.0f" % (q_in * 1e9 / (R * n)) if q_in else "-", ratios(q, q_in),
                  py * 1e9 / n, span([x / py * n for x in per], 1, "%.1f"), exp))
        prev = (n, med)


def fig_sums(r, reps):
    """The flat sums as a user meets them: the worksheet loaded and its first
    screen calculated (N terms less 10), against the same worksheet calculated
    in process and a CPython loop at a script's top level adding the same
    terms."""
    print("sums: N terms less 10, the worksheet loaded in automatic mode, against the same "
          "worksheet calculated in process and a CPython loop")
    rows = [("j^2", 10000000, "s=0\nfor j in range(1,%d): s+=j*j\n"),
            ("|exp(1i*j/1000)", 1000000,
             "import cmath\ns=0\nfor j in range(1,%d): s+=abs(cmath.exp(1j*j/1000))\n")]
    for summand, n, py_code in rows:
        small = sheet(["j:1;10", "j$%s=" % summand], per_row=1)
        big = sheet(["j:1;%d" % n, "j$%s=" % summand], per_row=1)
        q = [b - a for a, b in ((r.run(small, "", ())[0], r.run(big, "", ())[0])
                                for _ in range(reps))]
        q_in = in_process(r, "BM_CalculateLoadedSheet", big)
        py = python_seconds(py_code % (n + 1), 3)
        print("  %-16s N=%-8d %s ms; in process %s ms, ratio %s; CPython %s ms, %s times faster"
              % (summand, n, span(q, 1e3), ms(q_in), ratios(q, q_in), ms(py),
                 span([py / x for x in q], 1, "%.1f")))


def fig_startup(r, reps):
    print("startup: a headless run of an empty movie against /bin/true")
    qs, ts, rss = [], [], 0
    for _ in range(max(reps, 5)):
        t0 = time.perf_counter()
        subprocess.run(["/bin/true"])
        ts.append(time.perf_counter() - t0)
        t, m = r.run(None, "", ())
        qs.append(t)
    # Peak memory of one run on its own, as /usr/bin/time reads it: a small
    # process forks and runs quadrel, so the forked parent's resident size
    # (an interpreter's, through Python) does not count towards the figure.
    env = dict(os.environ, QUADREL_DISPLAY="none", QUADREL_PACE="0")
    work = r.tmp / "startup"
    work.mkdir(exist_ok=True)
    (work / "k.keys").write_text("", encoding="utf-8")
    subprocess.run([r.qmovie, str(work / "k.keys"), str(work / "movie")], check=True)
    t = subprocess.run(["/usr/bin/time", "-f", "%M", r.quadrel], cwd=work, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    tp = subprocess.run(["/usr/bin/time", "-f", "%M", "/bin/true"], stderr=subprocess.PIPE)
    print("  quadrel %s ms  /bin/true %s ms  difference %s ms  peak RSS %s KiB (/bin/true %s KiB)"
          % (span(qs, 1e3), span(ts, 1e3), span([a - b for a, b in zip(qs, ts)], 1e3),
             t.stderr.decode().split()[-1], tp.stderr.decode().split()[-1]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--sizes", default="1000,10000,100000")
    ap.add_argument("--only", default="keys,ctrl_end,f9,fanout,array,sums,startup")
    a = ap.parse_args()
    sizes = [int(s) for s in a.sizes.split(",")]
    only = set(a.only.split(","))
    r = Runner(a.build)
    try:
        if "keys" in only:
            fig_keys(r, sizes, a.reps)
        if "ctrl_end" in only:
            fig_ctrl_end(r, sizes, a.reps)
        if "f9" in only:
            fig_f9(r, sizes, a.reps)
        if "fanout" in only:
            fig_fanout(r, sizes, a.reps)
        if "array" in only:
            fig_array(r, a.reps)
        if "sums" in only:
            fig_sums(r, a.reps)
        if "startup" in only:
            fig_startup(r, a.reps)
    finally:
        r.close()


if __name__ == "__main__":
    main()
