#!/usr/bin/env bash
# Configures and builds one preset (default, asan or tsan); further
# arguments go to the build (--target NAME builds only that).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
jobs="${DOSEL_JOBS:-$(nproc)}"
cmake --preset "$preset" -DDOSEL_WARNINGS_AS_ERRORS="${DOSEL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "${@:2}"
