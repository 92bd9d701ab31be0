#!/usr/bin/env bash
# Start-to-ready time (on a new data folder, then again on the folder that run left), idle memory and
# threads, and /health and /core/info requests per second of the backend, each beside
# nginx serving a fixed "OK" on the same machine in the same run, so the ratio is what counts.
# Usage: bench/startup_health.sh [path/to/vorn]   (default build/release/cmd/vorn/vorn)
set -euo pipefail
VORN=${1:-build/release/cmd/vorn/vorn}
VORN=$(readlink -f "$VORN")
DURATION=${BENCH_SECONDS:-5}
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps.sh installs it)"; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rss_kb() { local t=0; for p in "$@"; do t=$(( t + $(awk '/VmRSS/{print $2}' /proc/$p/status) )); done; echo $t; }
rps() { wrk -t4 -c64 -d"${DURATION}s" "$1" | awk '/Requests\/sec/{print $2}'; }

# The backend: started on a new data folder, then again on the folder the first run left.
start_vorn() {  # -> vpid, and vstart its start in milliseconds
  vstart=$(now_ms)
  (cd "$work/vorn" && exec env SERVER.PORT=$vport "$VORN" -log-level error >/dev/null 2>&1) &
  vpid=$!; pids+=($vpid)
}
vport=$(free_port)
mkdir -p "$work/vorn"
start_vorn
vready=$(wait_ready "http://127.0.0.1:$vport/health" "$vstart")
sleep 1
vmem=$(rss_kb $vpid)
vthreads=$(awk '/^Threads:/{print $2}' /proc/$vpid/status)
vrps=$(rps "http://127.0.0.1:$vport/health")
vinfo=$(rps "http://127.0.0.1:$vport/core/info")
kill $vpid; wait $vpid 2>/dev/null || true
start_vorn
vagain=$(wait_ready "http://127.0.0.1:$vport/health" "$vstart")

# The reference: nginx answering "OK".
nport=$(free_port)
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server { listen 127.0.0.1:$nport; location / { default_type text/plain; return 200 "OK"; } }
}
CONF
start=$(now_ms)
"$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
npid=$!; pids+=($npid)
nready=$(wait_ready "http://127.0.0.1:$nport/" "$start")
sleep 1
nmem=$(rss_kb $npid $(pgrep -P $npid || true))
nthreads=0; for p in $npid $(pgrep -P $npid || true); do nthreads=$(( nthreads + $(awk '/^Threads:/{print $2}' /proc/$p/status) )); done
nrps=$(rps "http://127.0.0.1:$nport/")

w=36
printf "%-${w}s %12s %12s %8s\n" "figure" "vorn" "nginx" "ratio"
printf "%-${w}s %12s %12s %8s\n" "start-to-ready, new folder (ms)" "$vready" "$nready" "$(ratio "$vready" "$nready")"
printf "%-${w}s %12s %12s %8s\n" "start-to-ready, existing folder (ms)" "$vagain" "$nready" "$(ratio "$vagain" "$nready")"
printf "%-${w}s %12s %12s %8s\n" "idle memory (KiB)" "$vmem" "$nmem" "$(ratio "$vmem" "$nmem")"
printf "%-${w}s %12s %12s %8s\n" "idle threads" "$vthreads" "$nthreads" "$(ratio "$vthreads" "$nthreads")"
printf "%-${w}s %12s %12s %8s\n" "/health req/s" "$vrps" "$nrps" "$(ratio "$vrps" "$nrps")"
printf "%-${w}s %12s %12s %8s\n" "/core/info req/s" "$vinfo" "$nrps" "$(ratio "$vinfo" "$nrps")"
