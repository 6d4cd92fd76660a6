#!/usr/bin/env python3
"""Plays the behaviour scenarios on two builds and compares what a user gets.

Each key script in tests/behaviour/ is compiled once (with the first build's
qmovie) and played headless at pace 0 on every adapter (/E, /C, /H) by each
build's quadrel, in a fresh folder holding the help file.  Compared: the
console and exit status, the screenshot, the screen text, and every file the
run left in its folder (saved worksheets, printer files).  A refactoring that
changes none of these changes nothing a user can see.

    tools/compare_behaviour.py BUILD_A BUILD_B      e.g. /tmp/main-build build
Exit status 0 when every run matches, 1 otherwise (the differences listed).
"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
ADAPTERS = ["/E", "/C", "/H"]


def run(build, movie, switch, work):
    shutil.copy(ROOT / "examples" / "qdrl.hlp", work / "qdrl.hlp")
    shutil.copy(movie, work / "movie")
    env = dict(os.environ, QUADREL_DISPLAY="none", QUADREL_PACE="0",
               QUADREL_SCREENSHOT="screen.png", QUADREL_SCREEN_TEXT="screen.txt",
               QUADREL_PRINTER="PRN")
    for k in ("QUADREL_INPUT", "QUADREL_KEYBOARD", "QUADREL_RECORD", "QUADREL_MEMORY"):
        env.pop(k, None)
    p = subprocess.run([str(pathlib.Path(build) / "quadrel"), switch], cwd=work, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    seen = {"console": p.stdout + p.stderr, "status": str(p.returncode).encode()}
    for f in sorted(work.iterdir()):
        if f.name not in ("movie", "qdrl.hlp"):
            seen[f.name] = f.read_bytes()
    return seen


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    a, b = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:])
    scripts = sorted((ROOT / "tests" / "behaviour").glob("*.keys"))
    differ = 0
    runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for script in scripts:
            movie = tmp / (script.stem + ".movie")
            subprocess.run([str(pathlib.Path(a) / "qmovie"), str(script), str(movie)], check=True)
            for switch in ADAPTERS:
                outs = []
                for i, build in enumerate((a, b)):
                    work = tmp / f"{script.stem}{switch[1]}{i}"
                    work.mkdir()
                    outs.append(run(build, movie, switch, work))
                runs += 1
                for name in sorted(set(outs[0]) | set(outs[1])):
                    x, y = outs[0].get(name), outs[1].get(name)
                    if x != y:
                        differ += 1
                        def h(v):
                            return "missing" if v is None else hashlib.sha1(v).hexdigest()[:10]
                        print(f"{script.stem} {switch}: {name} differs ({h(x)} vs {h(y)})")
                if not outs[0].get("screen.txt"):
                    print(f"{script.stem} {switch}: no screen text (did the run start?)")
                    differ += 1
    print(f"{runs} runs, {len(scripts)} scenarios x {len(ADAPTERS)} adapters: "
          + ("identical" if not differ else f"{differ} differences"))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
