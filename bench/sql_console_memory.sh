#!/usr/bin/env bash
# Peak memory of the backend for one SQL console page of 10 rows out of a large result, beside the
# same page out of a 10-row result in the same run (the reference column): the ratio shows whether
# the backend holds more than the page it answers (it should stay near 1).
# Usage: bench/sql_console_memory.sh [path/to/vorn] [rows]   (default build/release/cmd/vorn/vorn,
# 2000000 rows)
set -euo pipefail
VORN=${1:-build/release/cmd/vorn/vorn}
VORN=$(readlink -f "$VORN")
ROWS=${2:-2000000}

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
wait_ready() {
  for _ in $(seq 1 5000); do
    if [ "$(curl -s -o /dev/null -w '%{http_code}' "$1" 2>/dev/null)" = 200 ]; then return; fi
    sleep 0.002
  done
  echo "never ready: $1" >&2; exit 1
}
peak_kb() { awk '/VmHWM/{print $2}' "/proc/$1/status"; }

# One backend per figure, so that each peak belongs to its own query.
run_page() {  # total rows of the query -> peak KiB of the backend after answering one page
  local total=$1 dir="$work/run-$1" port
  mkdir -p "$dir"
  : > "$dir/user.db"
  port=$(free_port)
  (cd "$dir" && exec env SERVER.PORT=$port "$VORN" -log-level error >/dev/null 2>&1) &
  local pid=$!; pids+=($pid)
  wait_ready "http://127.0.0.1:$port/health"
  local id
  id=$(curl -s -H 'Content-Type: application/json' -X POST "http://127.0.0.1:$port/core/credentials/db" \
    -d "{\"name\":\"bench\",\"properties\":{\"url\":\"jdbc:sqlite:$dir/user.db\"}}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
  local sql="WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < $total) SELECT x, 'row number ' || x AS label, x * 0.5 AS half FROM g"
  curl -s -o /dev/null -H 'Content-Type: application/json' -X POST \
    "http://127.0.0.1:$port/core/sql?page=1&perPage=10" -d "{\"credentialId\":$id,\"sql\":\"$sql\"}"
  peak_kb "$pid"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

small=$(run_page 10)
large=$(run_page "$ROWS")
ratio=$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.2f", a / b }')
printf '%-34s %12s %12s %8s\n' "figure" "$ROWS rows" "10 rows" "ratio"
printf '%-34s %12s %12s %8s\n' "peak KiB for a page of 10 rows" "$large" "$small" "$ratio"
