#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (60 s
# unless given) on a copy of its seed corpus; exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/install-deps.sh --dev
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOSEL_BUILD_FUZZ=ON -DDOSEL_BUILD_GUI=OFF -DDOSEL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build build/fuzz -j "${DOSEL_JOBS:-$(nproc)}" --target fuzz_settings_reader fuzz_method_file_reader fuzz_reply_rules fuzz_audit_reader fuzz_users_reader fuzz_api_request
for pair in settings_reader:settings method_file_reader:method_file reply_rules:reply api_request:api_request audit_reader:audit users_reader:users; do
  target="${pair%%:*}"; seeds="${pair##*:}"
  work="$PWD/build/fuzz/corpus/$seeds"
  mkdir -p "$work" && cp -n fuzz/corpus/"$seeds"/* "$work"/
  echo "== $target for ${seconds}s"
  log="build/fuzz/$target.log"
  status=0
  build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=70000 -print_final_stats=1 \
    -artifact_prefix="$PWD/build/fuzz/$target-" "$work" >"$log" 2>&1 || status=$?
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY" "$log" || true
  [[ $status -eq 0 ]] || { echo "$target found a fault (see $log)"; exit 1; }
done
