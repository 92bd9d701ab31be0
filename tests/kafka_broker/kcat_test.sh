#!/usr/bin/env bash
# kcat against the test broker program: a produce and a consume of the same records; then a
# program on a chosen first port, changed through its control socket (a lagging replica out of the
# ISR, a compacted topic read across its gaps, an injected produce refusal).
# Usage: kcat_test.sh KAFKA_TEST_BROKER KCAT
set -euo pipefail
broker=$1 kcat=$2
dir=$(mktemp -d)
pids=()
# A program that has ended already (one that found its port taken) is only reaped: neither the
# kill nor its status may change the script's own.
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
# Starts the program with the arguments; its output goes to $dir/$name.out. Fails (status 1) when
# it printed no control address, as when a port is taken.
start() {
  local name=$1
  shift
  "$broker" "$@" >"$dir/$name.out" 2>"$dir/$name.err" &
  pids+=($!)
  for _ in $(seq 150); do
    grep -q '^CONTROL ' "$dir/$name.out" 2>/dev/null && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
"$broker" --brokers 2 --topic lines:2 >"$dir/out" 2>"$dir/err" &
pids+=($!)
for _ in $(seq 150); do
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

# Two brokers from a chosen first port, on consecutive ports (another port when one is taken).
started=
for _ in $(seq 5); do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if start ctl --brokers 2 --host 127.0.0.1 --port "$port" --topic keyed:1 --topic pair:1:2; then
    started=1
    break
  fi
done
[ -n "$started" ] || { echo "the program did not start on a chosen port" >&2; cat "$dir/ctl.err" >&2; exit 1; }
bootstrap=$(awk '$1 == "PLAINTEXT" {print $2; exit}' "$dir/ctl.out")
[ "$bootstrap" = "127.0.0.1:$port,127.0.0.1:$((port + 1))" ] || { echo "bootstrap: $bootstrap" >&2; exit 1; }
control=$(awk '$1 == "CONTROL" {print $2; exit}' "$dir/ctl.out")
# Sends one control line, fails unless it is answered "ok".
ctl() {
  local answer
  exec 3<>"/dev/tcp/${control%:*}/${control#*:}"
  echo "$*" >&3
  read -r answer <&3
  exec 3>&-
  [ "$answer" = ok ] || { echo "control '$*' answered: $answer" >&2; exit 1; }
}

# Both nodes lagging: only the leader, in sync with itself, stays in the ISR.
ctl lag 1 on
ctl lag 2 on
timeout 20 "$kcat" -b "$bootstrap" -L -t pair | grep -Eq 'replicas: [12],[12], isrs: [12]$' ||
  { timeout 20 "$kcat" -b "$bootstrap" -L -t pair >&2; exit 1; }
ctl lag 1 off
ctl lag 2 off
timeout 20 "$kcat" -b "$bootstrap" -L -t pair | grep -Eq 'isrs: [12],[12]$'

printf 'a:1\nb:2\na:3\nc:4\na:5\n' | timeout 20 "$kcat" -b "$bootstrap" -P -t keyed -K:
ctl compact keyed
got=$(timeout 20 "$kcat" -b "$bootstrap" -C -t keyed -o beginning -e -q -f '%o:%k=%s\n')
want=$'1:b=2\n3:c=4\n4:a=5'
[ "$got" = "$want" ] || { echo "compacted: $got" >&2; exit 1; }

ctl error Produce 10 1
if printf 'refused\n' | timeout 20 "$kcat" -b "$bootstrap" -P -t keyed 2>"$dir/refused"; then
  echo "an injected MESSAGE_TOO_LARGE was delivered" >&2
  exit 1
fi
grep -qi 'too large' "$dir/refused" || { cat "$dir/refused" >&2; exit 1; }
echo "kcat with a chosen port and the control socket: ok"
