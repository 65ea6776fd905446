#!/usr/bin/env bash
# Runs the whole suite RUNS times, without a second try for a failing test,
# and prints how often each test failed. A test that fails now and then is a
# fault to find, not a delay to wait out.
#   bash scripts/flake-run.sh RUNS [PRESET]     (DOSEL_JOBS sets ctest's -j)
# Pinned to two cores, as CI runs:  taskset -c 0,1 bash scripts/flake-run.sh 20
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:?usage: flake-run.sh RUNS [PRESET]}"
preset="${2:-default}"
jobs="${DOSEL_JOBS:-$(nproc)}"
bash scripts/build.sh "$preset" >/dev/null
source scripts/test-environment.sh
logs="$(mktemp -d /tmp/dosel-flake-run-XXXXXX)"
declare -A failures=()
failedRuns=0
for ((run = 1; run <= runs; ++run)); do
  log="$logs/run-$run.log"
  started=$SECONDS
  if ctest --preset "$preset" -j "$jobs" --output-on-failure "${skip[@]}" >"$log" 2>&1; then
    echo "run $run/$runs: passed ($((SECONDS - started)) s)"
    continue
  fi
  ((++failedRuns))
  # CTest's summary names each failed test as "  42 - Suite.Name (Failed)".
  mapfile -t failed < <(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p')
  echo "run $run/$runs: FAILED ($((SECONDS - started)) s): ${failed[*]:-(see $log)}"
  for name in "${failed[@]}"; do failures["$name"]=$((${failures["$name"]:-0} + 1)); done
done
echo "$((runs - failedRuns)) of $runs runs passed (preset $preset, -j $jobs); logs in $logs"
for name in "${!failures[@]}"; do echo "  ${failures[$name]}/$runs  $name"; done | sort -rn
[[ $failedRuns -eq 0 ]]
