#!/usr/bin/env bash
# The hardening figures of a sanitizer build: fuzz executions per target and crashes (from the
# latest scripts/run_fuzzers.sh run), kills survived and rows lost (from the latest durability
# test run), and the hostile texts (tests/backend_hostile_texts_test.cpp) against that build's
# backend and against a release build (scripts/hostile_texts_release.sh; HOSTILE_RELEASE=0 leaves
# the release build out): whether the backend stayed up and the memory each case took. Whatever
# has not run yet in that build is run first (fuzzers for FUZZ_SECONDS each, default 5). Exits 1
# when a crash was found, a row was lost, or a hostile text ended the backend or took more than
# its bound.
# Usage: scripts/hardening_figures.sh [BUILD_DIR]   (default build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
logs="$build/fuzz/logs"

if ! ls "$logs"/*.log >/dev/null 2>&1; then
  bash scripts/run_fuzzers.sh "$build" "${FUZZ_SECONDS:-5}" >/dev/null || true
fi
if [ ! -f "$build/tests/durability_startup.txt" ] && [ -x "$build/tests/vorn_durability_tests" ]; then
  (cd "$build/tests" && ./vorn_durability_tests >/dev/null 2>&1) || true
fi

hostile_tests="$build/tests/vorn_hostile_texts_tests"
if [ ! -f "$build/tests/hostile_texts.txt" ] && [ -x "$hostile_tests" ]; then
  VORN_HOSTILE_FIGURES="$(pwd)/$build/tests/hostile_texts.txt" "$hostile_tests" >/dev/null 2>&1 || true
fi
if [ "${HOSTILE_RELEASE:-1}" = 1 ] && [ ! -f "$build/tests/hostile_texts_release.txt" ] &&
  [ -x "$hostile_tests" ]; then
  bash scripts/hostile_texts_release.sh "$build" >/dev/null 2>&1 || true
fi

echo "hardening figures ($build)"
echo "fuzz executions per target:"
total=0
crashes=0
targets=0
for log in "$logs"/*.log; do
  [ -f "$log" ] || continue
  t=$(basename "$log" .log)
  execs=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log" | tail -1)
  rc=$(awk '/^exit_status:/ {print $2}' "$log")
  c=0
  [ "${rc:-1}" = 0 ] || c=1
  printf '  %-22s %12s%s\n' "$t" "${execs:-0}" "$([ "$c" = 0 ] || echo '   CRASHED')"
  total=$((total + ${execs:-0}))
  crashes=$((crashes + c))
  targets=$((targets + 1))
done
printf '  %-22s %12s\n' "all $targets targets" "$total"
echo "fuzz crashes: $crashes"

kills=0
lost=0
notes=()
if [ -f "$build/tests/durability_startup.txt" ]; then
  line=$(cat "$build/tests/durability_startup.txt")
  k=$(sed -n 's/.*kills=\([0-9]*\).*/\1/p' <<<"$line")
  ic=$(sed -n 's/.*integrity=\(.*\)$/\1/p' <<<"$line")
  before=$(sed -n 's/.*before_migrated=\([0-9]*\).*/\1/p' <<<"$line")
  if [ "$ic" = ok ]; then kills=$((kills + ${k:-0})); fi
  notes+=("start-up: ${k:-0} kills (${before:-?} before the migration was done), integrity_check $ic")
else
  notes+=("start-up: not run")
fi
if [ -f "$build/tests/durability_writes.txt" ]; then
  while IFS= read -r line; do
    case "$line" in
      skipped*) notes+=("writes: not measured, ${line#skipped: }") ;;
      *)
        k=$(sed -n 's/.*kills=\([0-9]*\).*/\1/p' <<<"$line")
        l=$(sed -n 's/.*lost=\([0-9]*\).*/\1/p' <<<"$line")
        kills=$((kills + ${k:-0}))
        lost=$((lost + ${l:-0}))
        notes+=("writes ${line%%:*}: ${line#*: }")
        ;;
    esac
  done <"$build/tests/durability_writes.txt"
else
  notes+=("writes: not run")
fi
hostile_failed=0
echo "hostile texts (backend alive, peak memory a case took / its bound):"
for f in "$build/tests/hostile_texts.txt" "$build/tests/hostile_texts_release.txt"; do
  case "$f" in *release*) which="release build" ;; *) which="$build" ;; esac
  if [ ! -f "$f" ]; then
    echo "  $which: not run"
    continue
  fi
  while IFS= read -r line; do
    name=${line%%:*}
    alive=$(sed -n 's/.*alive=\([a-z]*\).*/\1/p' <<<"$line")
    peak=$(sed -n 's/.*peak_growth_mib=\(-\?[0-9]*\).*/\1/p' <<<"$line")
    bound=$(sed -n 's/.*bound_mib=\([0-9]*\).*/\1/p' <<<"$line")
    mark=""
    if [ "$alive" != yes ] || [ "${peak:-0}" -gt "${bound:-0}" ]; then
      mark="   FAILED"
      hostile_failed=$((hostile_failed + 1))
    fi
    printf '  %-14s %-46s alive=%-3s %5s / %s MiB%s\n' "$which" "$name" "$alive" "$peak" "$bound" "$mark"
  done <"$f"
done

echo "kills survived: $kills"
echo "rows lost: $lost"
for n in "${notes[@]}"; do echo "  $n"; done
[ "$crashes" -eq 0 ] && [ "$lost" -eq 0 ] && [ "$hostile_failed" -eq 0 ]
