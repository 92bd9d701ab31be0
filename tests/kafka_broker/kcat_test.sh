#!/usr/bin/env bash
# kcat against the test broker program: a produce and a consume of the same records.
# Usage: kcat_test.sh KAFKA_TEST_BROKER KCAT
set -euo pipefail
broker=$1 kcat=$2
dir=$(mktemp -d)
"$broker" --brokers 2 --topic lines:2 >"$dir/out" 2>"$dir/err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do
  [ -s "$dir/out" ] && break
  sleep 0.1
done
bootstrap=$(awk '{print $2; exit}' "$dir/out")
[ -n "$bootstrap" ] || { echo "no bootstrap text" >&2; cat "$dir/err" >&2; exit 1; }

printf 'one\ntwo\nthree\n' | timeout 20 "$kcat" -b "$bootstrap" -P -t lines -p 1
got=$(timeout 20 "$kcat" -b "$bootstrap" -C -t lines -p 1 -o beginning -e -q -f '%o:%s\n')
want=$'0:one\n1:two\n2:three'
if [ "$got" != "$want" ]; then
  echo "consumed: $got" >&2
  exit 1
fi
timeout 20 "$kcat" -b "$bootstrap" -L -t lines | grep -q 'partition 1, leader 2'
echo "kcat produce and consume: ok"
