#!/usr/bin/env bash
# The `asan` preset in a build folder of one's choice: the C++ tests, the fuzz corpus
# replays and the Python tests, built and run under AddressSanitizer and UBSan.
#
#   scripts/run_sanitized.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "${1:?source folder}" && pwd)
out=${2:?build folder}
jobs=${JOBS:-$(nproc)}
cd "$src"
cmake --preset asan -S "$src" -B "$out" >/dev/null
cmake --build "$out" -j "$jobs" >/dev/null
# A test preset always runs in its own binary folder, so run ctest in the one given.
cd "$out"
UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs"
