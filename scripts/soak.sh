#!/usr/bin/env bash
# A long run of the whole program against the sped-up simulator: a method of
# pump and valve rows with Repeat for MINUTES minutes (default 10), with
# garbage, NUL bytes and late answers switched on and off in turn. Prints the
# steps run, the time-outs reported, lines out of order or twice, and the
# resident memory and open files at the start and the end.
#   bash scripts/soak.sh [MINUTES] [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
preset="${2:-default}"
bash scripts/build.sh "$preset" >/dev/null
DOSEL_SOAK_SECONDS=$((minutes * 60)) "build/$preset/tests/dosel_tests" \
  --gtest_also_run_disabled_tests --gtest_filter='Soak.*' | grep -E '^soak:|^\[  (PASSED|FAILED)|Failure' 
