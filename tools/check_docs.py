#!/usr/bin/env python3
"""Fails on a relative link in README.md or docs/*.md that does not resolve.

    tools/check_docs.py [ROOT]

Every inline link and image, [text](target) and ![alt](target), outside code
spans and fenced blocks is checked: a target with a scheme (https:, mailto:)
is passed over; any other names a file relative to the page that links it,
which must exist, and a #fragment on a Markdown page (or on its own page)
must be the slug of one of its headings, as the repository's web view makes
them. Prints each broken link with its page and line; exit status 1 when
there is one.
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(path):
    """(line number, text) of the lines outside fenced code, code spans removed."""
    fenced = False
    for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.lstrip().startswith(("```", "~~~")):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        yield n, re.sub(r"`[^`]*`", "", line)


def slug(heading):
    text = re.sub(r"[`*_]", "", heading.strip()).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    fenced = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.lstrip().startswith(("```", "~~~")):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            found.add(slug(line.lstrip("#")))
    return found


def check(root):
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    broken = []
    for page in pages:
        if not page.exists():
            continue
        for n, line in prose_lines(page):
            for target in LINK.findall(line):
                if not target or SCHEME.match(target):
                    continue
                name, _, fragment = target.partition("#")
                dest = (page.parent / name).resolve() if name else page
                where = f"{page.relative_to(root)}:{n}: {target}"
                if not dest.exists():
                    broken.append(f"{where}: no file {name}")
                elif fragment and dest.suffix == ".md" and fragment not in anchors(dest):
                    broken.append(f"{where}: no heading #{fragment} in {name or page.name}")
    return broken


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    broken = check(root.resolve())
    for b in broken:
        print("broken link:", b)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
