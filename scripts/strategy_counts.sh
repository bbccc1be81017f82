#!/usr/bin/env bash
# Instruction counts (callgrind) of every strategy's encoder and decoder over a
# set of corpus files: steady where timings on a shared machine are not. Run it
# before and after a change and compare the columns.
#
#   scripts/strategy_counts.sh PROFILE_BINARY WORK_DIR FILE...
#
# PROFILE_BINARY is a build's zelto_strategy_profile (tools/strategy_profile.cpp);
# one line per strategy, file and direction: "<strategy> <file> <encode|decode> <Ir>".
# A decoder runs on its own encoder's output, or on the file where it declined.
set -euo pipefail
bin="$1"; work="$2"; shift 2
mkdir -p "$work"
jobs=()
for s in path_tree temporal columnar static_dict; do
  for f in "$@"; do
    jobs+=("$s $f")
  done
done
run() {
  local bin="$1" work="$2" s="$3" f="$4"
  local tag; tag="$s-$(basename "$f")"
  valgrind --tool=callgrind --callgrind-out-file="$work/$tag.enc.cg" "$bin" encode "$s" "$f" "$work/$tag.enc" \
    >/dev/null 2>"$work/$tag.enc.log"
  valgrind --tool=callgrind --callgrind-out-file="$work/$tag.dec.cg" "$bin" decode "$s" "$work/$tag.enc" \
    >/dev/null 2>"$work/$tag.dec.log"
  for d in enc dec; do
    local ir; ir=$(grep -m1 '^summary:' "$work/$tag.$d.cg" | awk '{print $2}')
    printf '%s %s %s %s\n' "$s" "$(basename "$f")" "$([ $d = enc ] && echo encode || echo decode)" "$ir"
  done
}
export -f run
printf '%s\n' "${jobs[@]}" | xargs -P "${JOBS:-4}" -L1 bash -c 'run "$0" "$1" $2 $3' "$bin" "$work" | sort
