# Sourced by the scripts that run the suite: the environment of a test run of
# preset $preset (default unless set), and in `skip` what that preset leaves out.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
skip=()
# Qt and gRPC are not built with ThreadSanitizer, which then reports the
# locking inside them that it cannot see; the Qt view and the SiLA 2 server
# run in the plain and the ASan builds.
[[ "${preset:-default}" == tsan ]] && skip=(-LE 'qt|grpc')
true
