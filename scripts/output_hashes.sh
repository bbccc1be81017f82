#!/usr/bin/env bash
# Writes the output manifest (tools/output_hashes.cpp) of a build over the bench corpora
# (several sizes), the fuzz corpora, the golden files and any further paths given.
# Speed work runs it before and after and compares with diff: no line may change.
#
#   scripts/output_hashes.sh BUILD_DIR OUT_FILE [EXTRA_PATH...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; out="$2"; shift 2
cmake --build "$build" --target zelto_output_hashes -j "$(nproc)" >/dev/null
for size in 0.001 0.01 0.1 1 50; do
  /usr/bin/python3 "$root/bench/corpora.py" --size "$size" >/dev/null 2>&1
done
"$build/zelto_output_hashes" "$root/bench/data" "$root/fuzz/corpus" "$root/tests/golden" "$@" | sort > "$out"
echo "$(wc -l < "$out") lines in $out"
