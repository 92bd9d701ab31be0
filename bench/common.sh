# Helpers of the benchmark scripts (sourced): a scratch folder in $work and the processes in $pids,
# both cleaned up on exit; a free loopback port; milliseconds now; waiting for a URL to answer 200;
# a ratio of two figures.
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
now_ms() { date +%s%3N; }
wait_ready() {  # url -> prints milliseconds until it answers 200
  local url=$1 start=$2
  for _ in $(seq 1 5000); do
    if [ "$(curl -s -o /dev/null -w '%{http_code}' "$url" 2>/dev/null)" = 200 ]; then echo $(( $(now_ms) - start )); return; fi
    sleep 0.002
  done
  echo "never ready: $url" >&2; exit 1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
