#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a bounded time, several at once, each on a working
# copy of its committed seed corpus (fuzz/corpus/<target>/), and prints one line per target:
#   fuzz <target>: <executions> executions, <crashes> crashes, <new inputs> new inputs
# then "N passed, N failed". A crash leaves its input under <build>/fuzz/artifacts/<target>/ and
# fails the run; turn it into a unit test beside the code, then fix it.
# Usage: scripts/run_fuzzers.sh [BUILD_DIR] [SECONDS]   (defaults: build/asan, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/asan}
seconds=${2:-5}
jobs=${FUZZ_JOBS:-$(nproc)}
bin="$build/fuzz/bin"
[ -d "$bin" ] || { echo "run_fuzzers: no fuzz targets in $bin (build the fuzzers target first)" >&2; exit 1; }
mapfile -t targets < <(find "$bin" -maxdepth 1 -type f -executable -name '*_fuzz' -printf '%f\n' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "run_fuzzers: no fuzz targets in $bin" >&2; exit 1; }

# AddressSanitizer's frames are about three times larger: deep inputs need bigger stacks.
ulimit -s 65536 2>/dev/null || true
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

logs="$build/fuzz/logs"
mkdir -p "$logs"
rm -f "$logs"/*.log
# Inputs kept by earlier runs stay where they are; only the ones of this run count.
stamp="$build/fuzz/run.stamp"
touch "$stamp"

run_one() {
  local t=$1
  local work="$build/fuzz/corpus/$t" art="$build/fuzz/artifacts/$t/"
  mkdir -p "$work" "$art"
  local before
  before=$(find "$work" -type f | wc -l)
  # New inputs go to the working corpus; the committed seeds are read only.
  "$bin/$t" "$work" "$root/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$art" >"$logs/$t.log" 2>&1
  local rc=$?
  local after
  after=$(find "$work" -type f | wc -l)
  echo "new_inputs: $((after - before))" >>"$logs/$t.log"
  echo "exit_status: $rc" >>"$logs/$t.log"
}
export -f run_one
export build seconds bin root logs

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || true

passed=0
failed=0
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  execs=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log" | tail -1)
  rc=$(awk '/^exit_status:/ {print $2}' "$log")
  found=$(awk '/^new_inputs:/ {print $2}' "$log")
  crashes=$(find "$build/fuzz/artifacts/$t" -type f -newer "$stamp" 2>/dev/null | wc -l)
  [ "${rc:-1}" = 0 ] || [ "$crashes" -gt 0 ] || crashes=1
  echo "fuzz $t: ${execs:-0} executions, $crashes crashes, ${found:-0} new inputs"
  if [ "$crashes" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "---- $log (last lines)"
    tail -40 "$log"
    find "$build/fuzz/artifacts/$t" -type f -newer "$stamp" -printf '     input kept: %p\n' 2>/dev/null
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
