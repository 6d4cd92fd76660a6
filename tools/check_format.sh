#!/usr/bin/env bash
# Fails, naming the files, when clang-format would change any tracked C++ file.
# Run from anywhere; takes the source root as its one argument (default: this
# script's parent folder).
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
fmt=${CLANG_FORMAT:-clang-format}
status=0
while IFS= read -r f; do
    if ! "$fmt" --style=file "$f" | cmp -s - "$f"; then
        echo "would reformat: $f (run: $fmt -i $f)"
        status=1
    fi
done < <(git ls-files '*.cpp' '*.h')
exit $status
