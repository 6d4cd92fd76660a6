#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build tree,
# unpacked into a scratch root with dpkg-deb (no installation on the
# machine), and the unpacked programs run from an empty folder: their
# versions, the demo movie compiled by the unpacked qmovie and played by the
# unpacked quadrel, and the help file found through the installed layout.
#   package_test.sh CPACK BUILD_DIR VERSION HAVE_SDL
set -uo pipefail
cpack=$1 build=$2 version=$3 have_sdl=$4

for tool in dpkg-deb dpkg-shlibdeps file; do
    if ! command -v "$tool" > /dev/null; then
        echo "skipped: $tool is not installed (Debian packages dpkg-dev, file)"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" > "$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
deb=$scratch/pkg/quadrel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$scratch/pkg"; echo "FAIL: no $deb"; exit 1; }

# Every library the programs link is a declared dependency.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
wanted=(libc6 libstdc++6 libpng16 libcairo2)
[ "$have_sdl" = ON ] && wanted+=(libsdl2)
for lib in "${wanted[@]}"; do
    [[ $depends == *"$lib"* ]] || fail "Depends does not name $lib"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
for f in bin/quadrel bin/qmovie bin/qprint share/quadrel/qdrl.hlp share/quadrel/demo.keys \
    share/man/man1/quadrel.1 share/man/man1/qmovie.1 share/man/man1/qprint.1 \
    share/applications/quadrel.desktop share/icons/hicolor/128x128/apps/quadrel.png; do
    [ -f "$root/usr/$f" ] || fail "the package has no usr/$f"
done
for sheet in UNITS KINETIC DAMPED ARRAY; do
    [ -f "$root/usr/share/quadrel/$sheet.QDL" ] || fail "the package has no example $sheet.QDL"
done
file "$root/usr/share/icons/hicolor/128x128/apps/quadrel.png" | grep -q "PNG image data, 128 x 128" ||
    fail "the icon is not a 128 x 128 PNG"
grep -q "^Exec=.*quadrel" "$root/usr/share/applications/quadrel.desktop" || fail "desktop entry"
grep -q "^Icon=quadrel$" "$root/usr/share/applications/quadrel.desktop" || fail "desktop icon"
for page in quadrel qmovie qprint; do
    grep -q "Quadrel $version" "$root/usr/share/man/man1/$page.1" ||
        fail "$page.1 does not carry the version"
done

bin=$root/usr/bin
for prog in quadrel qmovie qprint; do
    out=$("$bin/$prog" --version 2>&1)
    [ "$out" = "$prog $version" ] || fail "$prog --version says '$out'"
    "$bin/$prog" --help | head -1 | grep -q "^usage: $prog" || fail "$prog --help"
done

# Runs the unpacked quadrel in an empty folder with nothing of the caller's
# settings but the ones a test needs.
play() { # folder, screen text file
    (cd "$1" && env -i PATH=/usr/bin:/bin HOME="$scratch" QUADREL_DISPLAY=none QUADREL_PACE=0 \
        QUADREL_SCREEN_TEXT="$2" timeout 60 "$bin/quadrel")
}

demo=$scratch/demo
mkdir "$demo"
(cd "$demo" && "$bin/qmovie" "$root/usr/share/quadrel/demo.keys" movie) || fail "qmovie on the demo"
out=$(play "$demo" "$scratch/demo.txt")
[ "$(printf '%s\n' "$out" | tail -1)" = "end of movie" ] || fail "the demo did not play: $out"
for text in "a y = 20" "y = 10" "π r  = 78.54" "sin(t),cos(t)"; do
    grep -qF "$text" "$scratch/demo.txt" || fail "the demo's screen lacks '$text'"
done
[ "$(ls -A "$demo")" = movie ] || fail "the demo left files: $(ls -A "$demo")"

# F1 right after the title screen shows the welcome page of the installed
# help file, found from the program's own place: the folder holds only the
# movie.
help=$scratch/help
mkdir "$help"
printf '{F1}' | "$bin/qmovie" - "$help/movie"
out=$(play "$help" "$scratch/help.txt")
grep -q "Welcome to Quadrel" "$scratch/help.txt" ||
    fail "the installed help file was not found: $(head -3 "$scratch/help.txt")"
[ "$(ls -A "$help")" = movie ] || fail "the help run left files: $(ls -A "$help")"

if [ $failures -ne 0 ]; then
    echo "--- demo screen"; cat "$scratch/demo.txt"
    exit 1
fi
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes, installed and played"
