#!/usr/bin/env bash
# Builds the C++ tests and the fuzz replay drivers with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder and runs them.
set -euo pipefail
src=${1:?source folder}
out=${2:?build folder}
cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_SANITIZE=ON -DZELTO_BUILD_FUZZ=ON >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null
cd "$out"
ctest --output-on-failure -j "$(nproc)" -E '^(python|sanitizers|pip_install)$'
