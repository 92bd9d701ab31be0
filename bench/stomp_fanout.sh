#!/usr/bin/env bash
# STOMP fan-out beside a bare WebSocket fan-out on the same machine: messages per second from one
# Broadcast source to 100 subscribed clients on loopback (--clients=N for another count), the
# frames each WebSocket message carried, the process's memory at the end, and the threads the
# server side added: for STOMP the HTTP frame's I/O threads and workers and the STOMP handler
# threads, the same for any --clients (a thread per client would add one per client).
# Each mode runs in a process of its own.
# Usage: bench/stomp_fanout.sh [path/to/stomp_fanout] [extra flags, e.g. --seconds=10 --clients=500]
set -euo pipefail
BIN=${1:-build/release/bench/stomp_fanout}
shift || true
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stomp=$("$BIN" --mode=stomp "$@")
raw=$("$BIN" --mode=raw "$@")
echo "$stomp"
echo "$raw"
sb=$(field broadcasts_per_s "$stomp"); rb=$(field broadcasts_per_s "$raw")
sd=$(field deliveries_per_s "$stomp"); rd=$(field deliveries_per_s "$raw")
n=$(field clients "$stomp")
sm=$(( $(field rss_end_kb "$stomp") - $(field rss_start_kb "$stomp") ))
rm=$(( $(field rss_end_kb "$raw") - $(field rss_start_kb "$raw") ))
printf '%-28s %12s %12s %8s\n' "figure" "stomp" "raw ws" "ratio"
printf '%-28s %12s %12s %8s\n' "broadcasts/s ($n clients)" "$sb" "$rb" "$(ratio "$sb" "$rb")"
printf '%-28s %12s %12s %8s\n' "messages delivered/s" "$sd" "$rd" "$(ratio "$sd" "$rd")"
printf '%-28s %12s %12s %8s\n' "memory added at end (KiB)" "$sm" "$rm" "$(ratio "$sm" "$rm")"
printf '%-28s %12s %12s\n' "frames per message" "$(field frames_per_message "$stomp")" \
  "$(field frames_per_message "$raw")"
printf '%-28s %12s %12s\n' "messages lost" "$(field lost "$stomp")" "$(field lost "$raw")"
printf '%-28s %12s %12s\n' "threads added ($n clients)" "$(field threads_added "$stomp")" \
  "$(field threads_added "$raw")"
