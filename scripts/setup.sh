#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmark need.
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail
pkgs=(build-essential cmake pkg-config libzstd-dev libbrotli-dev zlib1g-dev nlohmann-json3-dev
      python3-dev libgtest-dev libbenchmark-dev python3-pytest python3-hypothesis
      python3-zstandard python3-brotli python3-venv python3-pip python3-setuptools python3-wheel)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update
  $sudo_cmd apt-get install -y "${missing[@]}"
fi
