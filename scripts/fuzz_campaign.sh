#!/usr/bin/env bash
# Runs libFuzzer targets side by side for a fixed time, going on after a finding, so one
# run collects every kind of failure. Each target's working corpus, findings and log go
# to <work>/<target>/; the checked-in seeds and any extra seed folders are read only.
#
#   scripts/fuzz_campaign.sh <fuzz build> <work> <seconds> <target>... [-- <extra seed root>]
#
# An extra seed root holds one folder per target (for example an old full corpus).
# Run at most three targets at a time on a shared machine.
set -euo pipefail
build=${1:?fuzz build folder}
work=${2:?work folder}
seconds=${3:?seconds per target}
shift 3
targets=()
extra=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then extra=${2:?seed root}; break; fi
  targets+=("$1")
  shift
done
src=$(cd "$(dirname "$0")/.." && pwd)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  seeds=("$src/fuzz/corpus/$t")
  [ -n "$extra" ] && [ -d "$extra/$t" ] && seeds+=("$extra/$t")
  dict=()
  # The generator target reads its bytes as choices, not text.
  [ "$t" != json_roundtrip ] && dict=(-dict="$src/fuzz/json.dict")
  "$build/fuzz/fuzz_$t" "${dict[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=30 -rss_limit_mb=2560 -max_total_time="$seconds" \
    -artifact_prefix="$work/$t/findings/" "$work/$t/corpus" "${seeds[@]}" >"$work/$t/log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do
  echo "$t: $(ls "$work/$t/corpus" | wc -l) corpus files, $(ls "$work/$t/findings" | wc -l) findings"
done
exit $status
