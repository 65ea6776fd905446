#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
# An optional preset (asan, tsan) runs the same tests in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [[ "$preset" == default ]]; then bash scripts/install-deps.sh; else bash scripts/install-deps.sh --dev; fi
bash scripts/build.sh "$preset"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
skip=()
# Qt is not built with ThreadSanitizer, which then reports the locking inside
# Qt that it cannot see; the Qt view runs in the plain and the ASan builds.
[[ "$preset" == tsan ]] && skip=(-LE qt)
ctest --preset "$preset" -j "${DOSEL_JOBS:-$(nproc)}" "${skip[@]}"
# Root opens any device whatever its mode: the port without permission is
# tried once more as an ordinary user.
if [[ "$preset" == default && $(id -u) -eq 0 ]] && command -v setpriv >/dev/null && getent passwd nobody >/dev/null; then
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "build/$preset/tests/dosel_tests" --gtest_filter='PortRefusal.*' --gtest_brief=1
fi
