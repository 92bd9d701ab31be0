#!/usr/bin/env bash
# Every benchmark here, one after another (each prints its own figures as it goes), then one table
# of all their figures, each beside its reference from the same run and their ratio.
# Usage: bench/all.sh [build folder]   (default build/release)
set -uo pipefail
BUILD=${1:-build/release}
here=$(dirname "${BASH_SOURCE[0]}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
names=()
run() {  # name command... : its output on the screen and in $out/name
  local name=$1; shift
  names+=("$name=$out/$name")
  echo "== $name"
  "$@" 2>&1 | tee "$out/$name"
  [ "${PIPESTATUS[0]}" -eq 0 ] || echo "$name failed"
  echo
}
run startup_health bash "$here/startup_health.sh" "$BUILD/cmd/vorn/vorn"
run stomp_fanout bash "$here/stomp_fanout.sh" "$BUILD/bench/stomp_fanout"
run kafka_messages_read bash "$here/kafka_messages_read.sh" "$BUILD/cmd/vorn/vorn" \
  "$BUILD/tests/kafka_broker/kafka_test_broker"
run sql_console_memory bash "$here/sql_console_memory.sh" "$BUILD/cmd/vorn/vorn"
run screens node "$here/screens.mjs"
echo "== all figures ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
python3 "$here/table.py" "${names[@]}"
