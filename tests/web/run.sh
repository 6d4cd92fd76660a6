#!/usr/bin/env bash
# The web test of the test command: builds the page (build-web/ in the source
# folder) when emscripten is here, or uses the one already built, installs
# playwright-core from this folder's lock file when missing, and runs
# web_test.mjs against the native build. Skipped (status 77) only without
# emscripten and a built page, or without Chromium.
#   tests/web/run.sh NATIVE_BUILD SOURCE_DIR
set -euo pipefail
native=$1
src=$2
web="$src/build-web"
if command -v emcc > /dev/null; then
    "$src/tools/build_web.sh" "$native" > "$native/web-build.log" 2>&1 ||
        { cat "$native/web-build.log"; exit 1; }
elif [ ! -f "$web/quadrel.wasm" ]; then
    echo "skipped: no emscripten and no build-web (tools/setup.sh test installs Debian's emscripten)"
    exit 77
fi
cd "$src/tests/web"
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund > /dev/null
exec node web_test.mjs "$web" "$native" "$src"
