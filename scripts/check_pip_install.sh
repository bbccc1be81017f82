#!/usr/bin/env bash
# Installs the package with pip into a fresh virtual environment (offline, with
# the system's setuptools) and runs the Python tests against the installed module.
set -euo pipefail
src=${1:?source folder}
out=${2:?work folder}
# The tests judge round trips with a build's oracle library (`make test-pip` sets this).
oracle=${ZELTO_ORACLE_LIB:?set ZELTO_ORACLE_LIB to a build\'s python/libzelto_oracle.so}
[ -f "$oracle" ] || { echo "oracle library not found: $oracle" >&2; exit 1; }
rm -rf "$out"
/usr/bin/python3 -m venv --system-site-packages "$out/venv"
# pip builds in the tree: setuptools' folders go under build/, beside the release build.
"$out/venv/bin/pip" install --quiet --no-build-isolation --no-deps --no-index "$src"
cd "$out"
unset ZELTO_MODULE_DIR
"$out/venv/bin/python" -c "import _zelto_codec, sys; print('installed module:', _zelto_codec.__file__)"
"$out/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/tests/python"
