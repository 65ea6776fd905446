#!/usr/bin/env bash
# Builds the benchmarks (build/bench, -DDOSEL_BUILD_BENCH=ON), runs them all
# and prints one table. About fifteen minutes.
#   --full   also runs the method with its 1 s and 10 s waits 100 times
#            (about twenty minutes more)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
full=0
[[ "${1:-}" == "--full" ]] && full=1

for tool in valgrind xvfb-run openbox; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (sudo apt-get install valgrind xvfb xauth)"; exit 1; }
done

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSEL_BUILD_BENCH=ON -DDOSEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2
bin="$repo/build/bench"
logs="$(mktemp -d /tmp/dosel-bench-logs-XXXXXX)"
echo "Logs in $logs"

step() { echo; echo "== $1"; }
# The value of one RESULT key in a log (the last one printed).
val() { awk -v k="$2" '$1 == "RESULT" && $2 == k { v = $3 } END { print v }' "$logs/$1.log"; }
# Median of the RESULT key over several logs.
med() {
  local key=$1; shift
  for f in "$@"; do awk -v k="$key" '$1 == "RESULT" && $2 == k { print $3 }' "$logs/$f.log"; done |
    sort -g | awk '{ a[NR] = $1 } END { if (NR) print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'
}
fmt() { printf "%.${2:-1}f" "$1"; }
absv() { awk -v x="$1" 'BEGIN { print (x < 0 ? -x : x) }'; }
# A figure that a step did not print leaves an empty operand, which awk
# refuses (status 2): that is no figure, not a miss.
verdict() {
  local status=0
  awk "BEGIN { exit !($1) }" 2>/dev/null || status=$?
  case $status in 0) echo met ;; 1) echo "**missed**" ;; *) echo "**no figure**" ;; esac
}

step "reply framing and idle pass (Google Benchmark)"
"$bin/bench/dosel_micro_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$logs/micro.csv" --benchmark_out_format=csv
# CSV columns: name, iterations, real_time, cpu_time, time_unit, bytes_per_second, ...
awk -F, '$1 == "\"BM_AcceptByte_median\"" { print "RESULT accept_bytes_per_s", $6 }
         $1 ~ /^"BM_IdlePass.*_median"$/ { print "RESULT idle_pass_ms", $3 }' "$logs/micro.csv" > "$logs/micro.log"
cat "$logs/micro.log"

step "cost of a pass: allocations, instructions (callgrind)"
"$bin/bench/dosel_pass_cost" idle 220 | tee "$logs/alloc_idle.log"
# It fails when the controller did not get the initialisation's lines as
# counted; the allocations are still its figure, and the other steps still run.
"$bin/bench/dosel_pass_cost" traffic | tee "$logs/alloc_traffic.log" ||
  echo "dosel_pass_cost traffic: the controller did not get the initialisation's lines as counted (see above)"
valgrind --tool=callgrind --toggle-collect='communicationPass*' --callgrind-out-file="$logs/callgrind.out" \
  "$bin/bench/dosel_pass_cost" idle 220 >/dev/null 2>"$logs/callgrind.err"
ir=$(awk '$1 == "totals:" { print $2 }' "$logs/callgrind.out")
echo "RESULT ir_per_idle_pass $(awk -v t="$ir" 'BEGIN { print t / 220 }')" | tee "$logs/callgrind.log"

step "controller initialisation (5 runs)"
"$bin/bench/dosel_wire_bench" init 5 | tee "$logs/init.log"

step "reply to next line"
"$bin/bench/dosel_wire_bench" latency 3 | tee "$logs/latency.log"

step "cycle period (20 s each: idle, UI busy, UI busy with the Method window open), beside a bare 20 Hz ppoll thread"
# The floor runs in the same minute, so a late pass of a loaded machine shows in both.
"$bin/bench/dosel_ppoll_floor" 60 > "$logs/floor.log" &
floor=$!
"$bin/bench/dosel_wire_bench" period 20 | tee "$logs/period.log"
wait $floor
cat "$logs/floor.log"

step "Stop click to the wire (200 clicks, pump moving and at rest)"
"$bin/bench/dosel_wire_bench" stop 200 | tee "$logs/stop.log"

step "Stop over HTTP to the wire (200 calls, then 200 with the operator's box up)"
"$bin/bench/dosel_api_stop_bench" 200 | tee "$logs/api_stop.log"

step "Stop over SiLA 2 to the simulated controller (200 StopDosage calls, every second one during a GenerateFlow)"
/usr/bin/python3 bench/sila_bench.py "$bin/dosel-run" "$bin/dosel-sim" stop 200 | tee "$logs/sila_stop.log"

step "pass period during a method run: 20 s alone, then 20 s with 20 SiLA 2 subscribers and 100 HTTP pollers, beside a bare 20 Hz ppoll thread"
/usr/bin/python3 bench/sila_bench.py "$bin/dosel-run" "$bin/dosel-sim" load 20 100 20 "$bin/bench/dosel_ppoll_floor" |
  tee "$logs/load.log"

step "a flooding pump (10 s each: a 9600-baud flood, then as fast as the program reads)"
"$bin/bench/dosel_wire_bench" flood 10 873 flood9600 | tee "$logs/flood9600.log"
"$bin/bench/dosel_wire_bench" flood 10 0 floodfull | tee "$logs/floodfull.log"

step "method timing: waits 1 s and 10 s, 10 repetitions"
"$bin/bench/dosel_wire_bench" method 10 1 10 method | tee "$logs/method.log"
step "method timing: drift, waits 1 s and 1 s, 100 repetitions"
"$bin/bench/dosel_wire_bench" method 100 1 1 drift | tee "$logs/drift.log"
if [[ $full == 1 ]]; then
  step "method timing: waits 1 s and 10 s, 100 repetitions"
  "$bin/bench/dosel_wire_bench" method 100 1 10 full | tee "$logs/full.log"
fi

step "network interface: 100 clients polling the status at 10 Hz for 60 s during a method run, then 50 bursts of 100 connecting at once"
"$bin/bench/dosel_ppoll_floor" 80 > "$logs/apifloor.log" &
floor=$!
"$bin/bench/dosel_api_poll_bench" 100 10 60 | tee "$logs/api.log"
wait $floor
cat "$logs/apifloor.log"

step "the whole program: start-up (5 runs) and idle CPU (60 s), under Xvfb"
home="$(mktemp -d /tmp/dosel-bench-home-XXXXXX)"
printf 'com_pump=48\r\ncom_valve=49\r\n' > "$home/setup.txt"
"$bin/dosel-sim" --dir "$home" >"$logs/sim.log" 2>&1 </dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e "$home/ports/COM50" ]] && break; sleep 0.1; done
# Each start has an instance scope of its own (its X server and its runtime
# directory), so a copy running elsewhere on the machine cannot hide it.
watch() { # LOG CPU_SECONDS [SETTLE_SECONDS: under openbox, measured from then on]; $program: what starts
  local runtime run program="${program:-$bin/dosel}"
  runtime="$(mktemp -d /tmp/dosel-bench-run-XXXXXX)"
  run="\"$bin/bench/dosel_window_watch\" Test $2 -- \"$program\""
  [[ -n "${3:-}" ]] && run="openbox >/dev/null 2>&1 & sleep 1; \"$bin/bench/dosel_window_watch\" Test $2 $3 -- \"$program\""
  if ! (cd "$home" && XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1600x1000x24" \
        bash -c "$run") >"$logs/$1.log" 2>"$logs/$1.err"; then
    echo "no Test window ($1):"; cat "$logs/$1.err"; exit 1
  fi
  cat "$logs/$1.log"
  rm -rf "$runtime"
}
# Each round also starts a bare Qt 6 window, the floor of the same moment.
runs=()
bare=()
for n in 1 2 3 4 5; do
  watch "startup$n" 0
  runs+=("startup$n")
  program="$bin/bench/dosel_bare_window" watch "bare$n" 0
  bare+=("bare$n")
done
# Idle with the Test window active, as on a desktop: after the cursor's first 10 s.
watch idle 60 10

step "Stop through the X server: 200 clicks on the real program's Stop, then on a bare Qt 6 window's (XTest, openbox)"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash -c "openbox >/dev/null 2>&1 & sleep 1; \"$bin/bench/dosel_stop_click\" 200 -- \"$bin/dosel\" >\"$logs/stopx.log\";
           \"$bin/bench/dosel_stop_click\" 200 -- \"$bin/bench/dosel_bare_window\" >\"$logs/stopxbare.log\""
cat "$logs/stopx.log" "$logs/stopxbare.log"

step "a hundred pumps on one computer: 100 pairs of dosel-sim and dosel-run --initialize --sila --listen on loopback, 60 s idle, then Stop on the hundredth (pinned to CPUs 8-14)"
taskset -c 8-14 /usr/bin/python3 bench/many_pumps.py "$bin/dosel-run" "$bin/dosel-sim" 100 60 100 \
  "$bin/bench/dosel_ppoll_floor" | tee "$logs/many.log"

# ---- the table ----
i=$(val init init_ms); il=$(val init init_limit_ms); ir_=$(val init init_ratio); irm=$(val init init_ratio_max)
lm=$(val latency latency_median_ms); lp=$(val latency latency_p99_ms); lper=$(val latency latency_period_ms)
lperp=$(val latency latency_period_p99_ms)
pim=$(val period period_idle_median_ms); pip=$(val period period_idle_p99_ms)
pbm=$(val period period_busy_median_ms); pbp=$(val period period_busy_p99_ms)
pmm=$(val period period_busy_method_median_ms); pmp=$(val period period_busy_method_p99_ms)
mper=$(val method method_period_ms)
mmin=$(val method method_error_min_ms); mmax=$(val method method_error_max_ms); mabs=$(val method method_abs_error_max_ms)
mmed=$(val method method_error_median_ms); mrows=$(val method method_rows)
dabs=$(val drift drift_abs_error_max_ms); dslope=$(val drift drift_drift_ms_per_rep); dlf=$(val drift drift_drift_last_first_ms)
drows=$(val drift drift_rows); dper=$(val drift drift_period_ms)
ai=$(val alloc_idle alloc_idle_total); aip=$(val alloc_idle alloc_idle_passes)
at=$(val alloc_traffic alloc_traffic_total); atp=$(val alloc_traffic alloc_traffic_passes)
ipp=$(val callgrind ir_per_idle_pass); pass=$(val micro idle_pass_ms)
cpu=$(val idle idle_cpu_ns_percent); sw=$(val idle idle_switches_per_s); su=$(med startup_ms "${runs[@]}"); rss=$(med rss_mb "${runs[@]}")
rssi=$(val idle rss_after_idle_mb); terms=$(val idle open_terminals)
bps=$(val micro accept_bytes_per_s)
wui=$(val idle idle_wakeups_ui_per_s); wcy=$(val idle idle_wakeups_cycle_per_s)
sn=$(val stop stop_clicks); sm=$(val stop stop_median_ms); sp=$(val stop stop_p99_ms)
smm=$(val stop stop_moving_median_ms); smp=$(val stop stop_moving_p99_ms)
srm=$(val stop stop_rest_median_ms); srp=$(val stop stop_rest_p99_ms)
# A flood's Stop figures; "none" when no Stop reached the wire within 2 s.
flood_row() {
  local k=$1 label=$2 n miss med max cyc ui
  n=$(val "$k" "${k}_stops"); miss=$(val "$k" "${k}_missed"); med=$(val "$k" "${k}_stop_median_ms")
  max=$(val "$k" "${k}_stop_max_ms"); cyc=$(val "$k" "${k}_cycle_cpu_percent"); ui=$(val "$k" "${k}_ui_cpu_percent")
  local stops="none of $(fmt "$miss" 0) reached the wire within 2 s"
  if awk "BEGIN { exit !($n > 0) }"; then
    stops="median $(fmt "$med") ms, max $(fmt "$max") ms over $(fmt "$n" 0) clicks ($(fmt "$miss" 0) not within 2 s)"
  fi
  echo "| $label | Stop → wire: $stops; CPU $(fmt "$cyc" 2) % (communication thread) + $(fmt "$ui" 2) % (UI thread, Terminal and Test windows open) | Stop within two periods (104 ms), CPU under 5 % of a core | $(verdict "$miss == 0 && $n > 0 && $max <= 104 && $cyc + $ui < 5") |"
}
aam=$(val api api_period_alone_median_ms); aap=$(val api api_period_alone_p99_ms)
apm=$(val api api_period_polled_median_ms); app=$(val api api_period_polled_p99_ms)
areq=$(val api poll_requests); afail=$(val api poll_failed); alat=$(val api poll_latency_median_ms)
alat99=$(val api poll_latency_p99_ms); ar0=$(val api api_rss_before_mb); ar10=$(val api api_rss_polled_10s_mb)
bp50=$(val api burst_p50_ms); bp99=$(val api burst_p99_ms); bmax=$(val api burst_max_ms)
bfail=$(val api burst_failed); bslow=$(val api burst_over_500_ms)
ar1=$(val api api_rss_after_mb)

echo
echo "| figure | result | goal | |"
echo "|---|---|---|---|"
echo "| controller initialisation (median of 5) | $(fmt "$i" 0) ms = $(fmt "$ir_" 3) × the limit of $(fmt "$il" 0) ms (2 passes a line at the run's own period); worst run $(fmt "$irm" 3) × | within 5 % of the limit | $(verdict "$irm <= 1.05") |"
echo "| reply to next line | median $(fmt "$lm") ms, p99 $(fmt "$lp") ms (period in that run: median $(fmt "$lper") ms, p99 $(fmt "$lperp") ms) | at most one period | $(verdict "$lm <= $lper && $lp <= $lperp") |"
echo "| method timing, waits 1 s and 10 s ($(fmt "$mrows" 0) row starts) | error $(fmt "$mmin") … $(fmt "$mmax") ms, median $(fmt "$mmed") ms (period $(fmt "$mper") ms) | at most one period | $(verdict "$mabs <= $mper") |"
echo "| method drift, waits 1 s and 1 s, 100 repetitions ($(fmt "$drows" 0) row starts) | \|error\| at most $(fmt "$dabs") ms; trend $(fmt "$dslope" 3) ms per repetition ($(fmt "$(awk -v s="$dslope" 'BEGIN { print s * 100 }')") ms over the run); last tenth − first tenth $(fmt "$dlf") ms | at most one period throughout, no trend | $(verdict "$dabs <= $dper && $(absv "$dslope") * 100 < $dper") |"
if [[ $full == 1 ]]; then
  fabs=$(val full full_abs_error_max_ms); fslope=$(val full full_drift_ms_per_rep); flf=$(val full full_drift_last_first_ms)
  fper=$(val full full_period_ms); frows=$(val full full_rows)
  echo "| method timing, waits 1 s and 10 s, 100 repetitions ($(fmt "$frows" 0) row starts) | \|error\| at most $(fmt "$fabs") ms; trend $(fmt "$fslope" 3) ms per repetition ($(fmt "$(awk -v s="$fslope" 'BEGIN { print s * 100 }')") ms over the run); last tenth − first tenth $(fmt "$flf") ms | at most one period throughout, no trend | $(verdict "$fabs <= $fper && $(absv "$fslope") * 100 < $fper") |"
fi
fm=$(val floor floor_period_median_ms); fp=$(val floor floor_period_p99_ms)
# The cycle's p99 over the bare thread's, taken in the same minute: near 1 is the machine, above it the program.
floor_ratio() { awk -v c="$1" -v f="$fp" 'BEGIN { printf "%.3f", c / f }'; }
echo "| cycle period, UI idle | median $(fmt "$pim" 2) ms, p99 $(fmt "$pip" 2) ms = $(floor_ratio "$pip") × the floor's p99 (bare 20 Hz ppoll thread in the same minute: median $(fmt "$fm" 2) ms, p99 $(fmt "$fp" 2) ms) | 50 + at most 2 ms at the median, p99 − median under 10 ms | $(verdict "$pim <= 52 && $pip - $pim < 10") |"
echo "| cycle period, UI busy | median $(fmt "$pbm" 2) ms, p99 $(fmt "$pbp" 2) ms = $(floor_ratio "$pbp") × the floor's p99 | as above | $(verdict "$pbm <= 52 && $pbp - $pbm < 10") |"
echo "| cycle period, UI busy, Method window open | median $(fmt "$pmm" 2) ms, p99 $(fmt "$pmp" 2) ms = $(floor_ratio "$pmp") × the floor's p99 | as above, p99 under 60 ms | $(verdict "$pmm <= 52 && $pmp - $pmm < 10 && $pmp < 60") |"
echo "| cost of a pass | $(fmt "$ipp" 0) instructions per idle pass (user space); $(fmt "$pass" 3) ms of wall time; allocations: $ai in $aip idle passes, $at in $atp passes of an initialisation | allocations 0 | $(verdict "$ai == 0 && $at == 0") |"
echo "| Stop click → first byte on the wire ($(fmt "$sn" 0) clicks, half with the pump moving) | median $(fmt "$sm" 2) ms, p99 $(fmt "$sp" 2) ms (moving: $(fmt "$smm" 2) / $(fmt "$smp" 2) ms; at rest: $(fmt "$srm" 2) / $(fmt "$srp" 2) ms) | p50 ≤ 2 ms, p99 ≤ 5 ms | $(verdict "$sm <= 2 && $sp <= 5") |"
# Today's table (bench/README.md) beside each new row, so a change reads against it.
ratio99() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
hm=$(val api_stop api_stop_median_ms); hp=$(val api_stop api_stop_p99_ms)
hdm=$(val api_stop api_stop_dialog_open_median_ms); hdp=$(val api_stop api_stop_dialog_open_p99_ms)
echo "| Stop over HTTP → first byte on the wire (200 calls, then 200 with the operator's box up) | median $(fmt "$hm" 2) ms, p99 $(fmt "$hp" 2) ms (box up: $(fmt "$hdm" 2) / $(fmt "$hdp" 2) ms); p99 $(ratio99 "$hp" "$sp") × the screen's Stop p99 above; table before: 0.58 / 0.85 ms (box up 0.55 / 0.80 ms) | p50 ≤ 2 ms, p99 ≤ 5 ms, also with a box up | $(verdict "$hm <= 2 && $hp <= 5 && $hdm <= 2 && $hdp <= 5") |"
qn=$(val sila_stop sila_stop_calls); qm=$(val sila_stop sila_stop_median_ms); qp=$(val sila_stop sila_stop_p99_ms)
qmm=$(val sila_stop sila_stop_moving_median_ms); qmp=$(val sila_stop sila_stop_moving_p99_ms)
qrm=$(val sila_stop sila_stop_rest_median_ms); qrp=$(val sila_stop sila_stop_rest_p99_ms)
echo "| Stop over SiLA 2 (StopDosage) → the stop line at the simulated controller ($(fmt "$qn" 0) calls, half during a GenerateFlow) | median $(fmt "$qm" 2) ms, p99 $(fmt "$qp" 2) ms (flowing: $(fmt "$qmm" 2) / $(fmt "$qmp" 2) ms; at rest: $(fmt "$qrm" 2) / $(fmt "$qrp" 2) ms); p99 $(ratio99 "$qp" "$sp") × the screen's Stop p99 above; table before: 0.92 / 1.90 ms | p50 ≤ 2 ms, p99 ≤ 5 ms | $(verdict "$qm <= 2 && $qp <= 5") |"
lam=$(val load load_alone_median_ms); lap=$(val load load_alone_p99_ms)
lbm=$(val load load_busy_median_ms); lbp=$(val load load_busy_p99_ms)
lfm=$(val load load_floor_period_median_ms); lfp=$(val load load_floor_period_p99_ms)
lreq=$(val load poll_requests); lfail=$(val load poll_failed); llat=$(val load poll_latency_p99_ms)
echo "| pass period during a method run with 20 SiLA 2 subscribers (PumpState and the run's ExecutionInfo) and 100 HTTP clients polling the status at 10 Hz, 20 s | median $(fmt "$lbm" 2) ms, p99 $(fmt "$lbp" 2) ms = $(ratio99 "$lbp" "$lfp") × the floor's p99 (bare 20 Hz ppoll thread over the same 43 s: $(fmt "$lfm" 2) / $(fmt "$lfp" 2) ms); alone before the clients: $(fmt "$lam" 2) / $(fmt "$lap" 2) ms; $lreq answers, $lfail failed, p99 $(fmt "$llat" 2) ms; table before: 100 pollers alone p99 50.87 ms (alone 50.44 ms), 20 subscribers alone p99 0.36 ms below the idle one | p99 within 2 ms of alone | $(verdict "$lbp - $lap <= 2 && $lfail == 0") |"
flood_row flood9600 "a 9600-baud flood from the pump (10 s)"
flood_row floodfull "a flood as fast as the program reads (10 s)"
echo "| idle CPU (whole program, both ports open ($terms terminals), Test window active under openbox, 60 s after the first 10 s) | $(fmt "$cpu" 4) % of one core, $(fmt "$sw" 3) context switches a second | at most 0.016 % and 1 a second | $(verdict "$cpu <= 0.016 && $sw <= 1") |"
echo "| idle wake-ups (same 60 s) | communication thread $(fmt "$wcy" 2) per second, UI thread $(fmt "$wui" 2) per second | 0 and at most 0.2 | $(verdict "$wcy == 0 && $wui <= 0.2") |"
xn=$(val stopx stop_x_clicks); xm=$(val stopx stop_x_median_ms); xp=$(val stopx stop_x_p99_ms)
xrm=$(val stopx stop_x_rested_median_ms); xrp=$(val stopx stop_x_rested_p99_ms)
xbm=$(val stopxbare stop_x_median_ms); xbp=$(val stopxbare stop_x_p99_ms); sub=$(med startup_ms "${bare[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "| Stop release → first byte at the pump through the X server ($(fmt "$xn" 0) clicks, half after 1.5–2 s of quiet) | median $(fmt "$xm" 2) ms, p99 $(fmt "$xp" 2) ms (after quiet: $(fmt "$xrm" 2) / $(fmt "$xrp" 2) ms); a bare Qt 6 button writing the stop line, same session: $(fmt "$xbm" 2) / $(fmt "$xbp" 2) ms, so $(ratio "$xm" "$xbm") × / $(ratio "$xp" "$xbp") × the floor | p99 ≤ 2 ms | $(verdict "$xp <= 2") |"
echo "| start-up to the Test window shown (median of 5) | $(fmt "$su" 0) ms; a bare Qt 6 window in the same rounds $(fmt "$sub" 0) ms: $(ratio "$su" "$sub") × the floor | under 300 ms | $(verdict "$su < 300") |"
echo "| resident memory after start-up | $(fmt "$rss") MB (after 60 s idle: $(fmt "$rssi") MB) | under 80 MB | $(verdict "$rss < 80") |"
echo "| reply framing through acceptByte | $(awk -v b="$bps" 'BEGIN { printf "%.0f", b / 1e6 }') MB/s = $(awk -v b="$bps" 'BEGIN { printf "%.0f", b / 873 }') × the 9600-baud line | far above 873 characters/s | $(verdict "$bps > 873 * 1000") |"
afm=$(val apifloor floor_period_median_ms); afp=$(val apifloor floor_period_p99_ms)
echo "| network interface: 100 clients polling the status at 10 Hz for 60 s (each from its own 127.0.x.y) while a method turns a valve that answers at once, a line every pass | $areq answers, $afail failed, latency median $(fmt "$alat" 2) ms, p99 $(fmt "$alat99" 2) ms; pass period median $(fmt "$apm" 2) ms, p99 $(fmt "$app" 2) ms (alone: $(fmt "$aam" 2) / $(fmt "$aap" 2) ms; bare 20 Hz ppoll thread over the same 80 s: $(fmt "$afm" 2) / $(fmt "$afp" 2) ms, polled p99 = $(awk -v c="$app" -v f="$afp" 'BEGIN { printf "%.3f", c / f }') × its p99); resident memory $(fmt "$ar0") MB before, $(fmt "$ar10") MB after 10 s, $(fmt "$ar1") MB at the end | the cycle period's goals; memory flat once every worker ran | $(verdict "$apm <= 52 && $app - $apm < 10 && $afail == 0 && $ar1 - $ar10 < 1") |"
echo "| network interface: 100 clients connecting at the same instant, 50 rounds | p50 $(fmt "$bp50" 2) ms, p99 $(fmt "$bp99" 2) ms, max $(fmt "$bmax" 2) ms, $(fmt "$bfail" 0) failed, $(fmt "$bslow" 0) at 500 ms or more | p99 ≤ 15 ms, no answer near 1 s | $(verdict "$bp99 <= 15 && $bslow == 0 && $bfail == 0") |"
mr=$(val many idle_run_cpu_percent_of_one_core); ms=$(val many idle_sim_cpu_percent_of_one_core)
mrw=$(val many idle_run_switches_per_s); msw=$(val many idle_sim_switches_per_s)
mrss=$(val many rss_dosel_run_median_mib); mrssx=$(val many rss_dosel_run_max_mib); msu=$(val many startup_last_ms)
mpss=$(val many pss_dosel_run_median_mib); mpriv=$(val many private_dosel_run_median_mib)
echo "| a hundred pumps idle: 100 dosel-run serving SiLA 2 and HTTP, 100 dosel-sim, 60 s | $(fmt "$(awk -v a="$mr" -v b="$ms" 'BEGIN { print a + b }')" 3) % of one core in all (dosel-run $(fmt "$mr" 3) %, $(fmt "$mrw" 1) switches a second; dosel-sim $(fmt "$ms" 3) %, $(fmt "$msw" 1) a second) | under 1 %; each dosel-sim at most 0.1 % | $(verdict "$mr + $ms < 1 && $ms / 100 <= 0.1") |"
echo "| resident memory of each dosel-run serving SiLA 2 and HTTP (same run) | resident: median $(fmt "$mrss") MiB, most $(fmt "$mrssx") MiB, of which the libraries' pages shared by all 100; proportional $(fmt "$mpss") MiB, private $(fmt "$mpriv") MiB | at most 20 MiB | $(verdict "$mrssx <= 20") (resident); $(verdict "$mpss <= 20") (proportional) |"
echo "| start-up of the hundredth dosel-run to its SiLA 2 server, --initialize included, 99 idle beside it | $(fmt "$msu" 0) ms | | |"
pa50=$(val many period_others_idle_median_ms); pa99=$(val many period_others_idle_p99_ms)
pr50=$(val many period_others_running_median_ms); pr99=$(val many period_others_running_p99_ms)
fa99=$(val many floor_others_idle_p99_ms); fr99=$(val many floor_others_running_p99_ms)
echo "| pass period of the hundredth, 99 running a method beside it (a valve line every pass, 20 s) | median $(fmt "$pr50" 2) ms, p99 $(fmt "$pr99" 2) ms = $(awk -v c="$pr99" -v f="$fr99" 'BEGIN { printf "%.3f", c / f }') × a bare 20 Hz ppoll thread's p99 in the same 20 s ($(fmt "$fr99" 2) ms); 99 idle: $(fmt "$pa50" 2) / $(fmt "$pa99" 2) ms, floor $(fmt "$fa99" 2) ms | p99 within 2 ms of the idle one | $(verdict "$pr99 - $pa99 <= 2") |"
for way in sila http; do
  a50=$(val many "stop_${way}_others_idle_p50_ms"); a99=$(val many "stop_${way}_others_idle_p99_ms")
  r50=$(val many "stop_${way}_others_running_p50_ms"); r99=$(val many "stop_${way}_others_running_p99_ms")
  echo "| Stop over $way on the hundredth → its stop line at its controller, 99 running a method beside it | p50 $(fmt "$r50" 2) ms, p99 $(fmt "$r99" 2) ms (99 idle: $(fmt "$a50" 2) / $(fmt "$a99" 2) ms; ratio of the p99s $(fmt "$(awk -v r="$r99" -v a="$a99" 'BEGIN { print r / a }')" 2)) | p99 within 2 ms of the idle one | $(verdict "$r99 - $a99 <= 2") |"
done
echo
echo "$(nproc --all) CPUs ($(nproc) for this run), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC')"
