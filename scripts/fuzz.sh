#!/usr/bin/env bash
# Runs every fuzz target in build-fuzz/fuzz for a fixed number of inputs, starting from its
# committed seed corpus (fuzz/corpus/<target>) when there is one. FUZZ_RUNS sets the count.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
takes_no_arguments "$@"
cd "$(dirname "$0")/.."

runs=${FUZZ_RUNS:-20000}
shopt -s nullglob
targets=(build-fuzz/fuzz/*)
echo "== fuzz ($runs inputs per target)"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  work=$(mktemp -d)
  "$target" -runs="$runs" -max_total_time=120 -rss_limit_mb=2048 "$work" "${seeds[@]}" \
    >"$work.log" 2>&1 || { cat "$work.log"; echo "fuzz target $name failed" >&2; exit 1; }
  echo "fuzz target $name: ok"
  rm -rf "$work" "$work.log"
done
