#!/usr/bin/env bash
# Builds the web page into build-web/ with Debian's emscripten:
#   tools/build_web.sh NATIVE_BUILD   (its qmovie compiles the page's movies)
# The optimising link runs emscripten's JavaScript tools, which find their
# modules only through NODE_PATH on Debian.
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(cd "$1" && pwd)
export NODE_PATH=/usr/share/nodejs
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUADREL_QMOVIE="$native/qmovie" > /dev/null
ninja -C build-web -j "$jobs"
