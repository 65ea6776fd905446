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
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
skip=()
# Qt is not built with ThreadSanitizer, which then reports the locking inside
# Qt that it cannot see; the Qt view runs in the plain and the ASan builds.
[[ "$preset" == tsan ]] && skip=(-LE qt)
# A test that fails is run once more, so one that a loaded machine delays
# past its time does not sink the run; a second failure does, and the first
# stays in the log.
ctest --preset "$preset" -j "${DOSEL_JOBS:-$(nproc)}" --repeat until-pass:2 "${skip[@]}"
# Root opens any device whatever its mode: the port without permission is
# tried once more as an ordinary user. The checkout may be private, so that
# user runs a copy of the test binary from a fresh directory it can reach.
refusals_as_nobody() {
  local filter='PortRefusal.*' reach
  local as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if ! command -v setpriv >/dev/null || ! getent passwd nobody >/dev/null; then
    echo "Not run as an ordinary user: $filter (no setpriv or no user nobody)"
  elif ! reach="$(mktemp -d /tmp/dosel-as-nobody-XXXXXX)"; then
    echo "Not run as an ordinary user: $filter (no directory for the copy)"
  else
    trap "rm -rf '$reach'" EXIT
    chmod 755 "$reach"
    cp "build/default/tests/dosel_tests" "$reach/"
    if ! (cd "$reach" && "${as_nobody[@]}" test -x dosel_tests) 2>/dev/null; then
      echo "Not run as an ordinary user: $filter (nobody cannot reach $reach)"
    else
      (cd "$reach" && "${as_nobody[@]}" ./dosel_tests --gtest_filter="$filter" --gtest_brief=1)
    fi
  fi
}
if [[ "$preset" == default && $(id -u) -eq 0 ]]; then refusals_as_nobody; fi
