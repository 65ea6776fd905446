#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
# An optional preset (asan, tsan) runs the same tests in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [[ "$preset" == default ]]; then bash scripts/install-deps.sh; else bash scripts/install-deps.sh --dev; fi
bash scripts/build.sh "$preset"
source scripts/test-environment.sh
ctest --preset "$preset" -j "${DOSEL_JOBS:-$(nproc)}" "${skip[@]}"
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
