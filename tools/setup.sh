#!/usr/bin/env bash
# Sets up a fresh Debian machine for Quadrel and then plays the example movie
# (demo), opens a worksheet to type into (live), builds and runs every test
# (test), or makes the Debian package (package).
#   tools/setup.sh demo          install what is missing, build the program, play examples/demo.keys
#   tools/setup.sh live [name]   install what is missing, build, type into a worksheet
#   tools/setup.sh test          install what is missing, build, run all tests
#   tools/setup.sh package       install what is missing, build, write build/quadrel_VERSION_ARCH.deb
#   tools/setup.sh web           install what is missing, build the page into build-web/
#   tools/setup.sh serve [port]  serve build-web/ on localhost (default port 8000)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-demo}

packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev libsdl2-dev libcairo2-dev libclang-rt-14-dev python3)
# The live window test: an X server of its own, real key events, Xlib.
packages+=(xvfb xdotool libx11-dev)
# The Debian package: its library dependencies are found by dpkg-shlibdeps.
packages+=(dpkg-dev file)
# The page: Debian's emscripten, and headless Chromium with npm's
# playwright-core (tests/web) for its test.
case "$mode" in
web | test) packages+=(emscripten chromium) ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node's own packaging may already give npm (and the nodejs emscripten needs).
if [ "$mode" = test ] && ! command -v npm > /dev/null; then missing+=(npm); fi
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
build() { # dir, cmake options...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" > /dev/null
    ninja -C "$dir" -j "$jobs" ${targets:+$targets}
}

case "$mode" in
demo)
    # Only what the demo needs: the program, the movie tool, the picture tool.
    targets="quadrel qmovie screen_picture" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run=build/demo
    rm -rf "$run" && mkdir -p "$run"
    build/qmovie examples/demo.keys "$run/movie"
    cp examples/qdrl.hlp "$run/"
    cp examples/*.QDL "$run/" 2>/dev/null || true
    ( cd "$run" && QUADREL_SCREENSHOT=screen.png QUADREL_SCREEN_TEXT=screen.txt ../quadrel )
    # screen.png is the frame buffer itself (640 x 200, tall pixels);
    # picture.png is what the window shows at twice that width, in 4:3.
    build/tools/screen_picture "$run/screen.png" "$run/picture.png" 2
    echo "picture: $run/picture.png   screenshot: $run/screen.png   screen text: $run/screen.txt"
    ;;
live)
    # Keys from the window (or, without a display, the screen drawn in this
    # terminal and the keys from it); each session is recorded, under a name
    # of its own, as a movie that plays it back.
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run=build/live
    mkdir -p "$run"
    cp examples/qdrl.hlp "$run/"
    for f in examples/*.QDL; do # the examples, where the user has not changed them
        [ -e "$f" ] && [ ! -e "$run/$(basename "$f")" ] && cp "$f" "$run/"
    done
    record=session-$(date +%Y%m%d-%H%M%S).movie
    status=0
    display=${QUADREL_DISPLAY:-}
    [ -z "$display" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && display=terminal
    ( cd "$run" && QUADREL_DISPLAY=$display QUADREL_INPUT=keyboard QUADREL_RECORD="$record" \
        ../quadrel "${@:2}" ) || status=$?
    echo "worksheets in $run; the session's keys: $run/$record (play it: copy it to movie)"
    exit $status
    ;;
test)
    # The normal build with warnings as errors, then the same sources under
    # AddressSanitizer + UndefinedBehaviorSanitizer with clang, which also
    # builds and briefly runs the fuzz targets.
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUADREL_WERROR=ON
    # The web test (in the normal build's ctest) drives the page through
    # playwright-core, installed from tests/web's lock file; it builds the
    # page itself.
    (cd tests/web && npm ci --no-audit --no-fund > /dev/null)
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DQUADREL_SANITIZE=ON -DQUADREL_FUZZ=ON -DQUADREL_WERROR=ON
    status=0
    ( cd build && ctest --output-on-failure -j "$jobs" ) || status=1
    ( cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" ) || status=1
    exit $status
    ;;
package)
    targets="quadrel qmovie qprint_tool quadrel_icon" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ( cd build && cpack -G DEB > /dev/null )
    version=$(build/quadrel --version | cut -d' ' -f2)
    echo "package: build/quadrel_${version}_$(dpkg --print-architecture).deb"
    ;;
web)
    # The native movie tool compiles the page's movies.
    targets="qmovie" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    tools/build_web.sh build
    echo "The page is the folder build-web/ (index.html, quadrel.js, quadrel.wasm, quadrel.data)."
    echo "Serve it with: tools/setup.sh serve   then open http://localhost:8000/"
    echo "(a file:// page cannot load its WebAssembly; any static web server will do)"
    ;;
serve)
    port=${2:-8000}
    [ -f build-web/index.html ] || { echo "no build-web/ yet: run tools/setup.sh web" >&2; exit 1; }
    echo "http://localhost:$port/   (?movie=demo&pace=1&display=E&input=movie,keyboard; Ctrl-C ends)"
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web
    ;;
*)
    echo "usage: tools/setup.sh demo|live [worksheet]|test|package|web|serve [port]" >&2
    exit 2
    ;;
esac
