#!/usr/bin/env bash
# NATS servers with JetStream of the tests' own, loopback only, each on a free port, data in DIR:
#   test-nats.sh start DIR   starts three servers and writes DIR/ports:
#                              "open PORT", "user PORT" (user vorn-test, password in DIR/password),
#                              "token PORT" (token in DIR/token)
#   test-nats.sh stop DIR    stops the servers started in DIR (by their process ids), removes DIR
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
bin=$(command -v nats-server || echo /usr/sbin/nats-server)
if [ ! -x "$bin" ]; then
  echo "test-nats: nats-server not found (install the nats-server package)" >&2
  exit 1
fi

stop() {
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f" 2>/dev/null || true)
    if [ -n "$pid" ]; then
      kill -TERM "$pid" 2>/dev/null || true
      # Gone, or ended and waiting for its parent to reap it.
      for _ in $(seq 1 50); do
        state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
        case "$state" in "" | Z*) break ;; esac
        sleep 0.1
      done
    fi
    rm -f "$f"
  done
}

port_free() {
  ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

# Starts one server named $1 with the further options; echoes its port.
start_one() {
  local name=$1
  shift
  for _ in $(seq 1 20); do
    local port=$((20000 + RANDOM % 40000))
    port_free "$port" || continue
    mkdir -p "$dir/data-$name"
    "$bin" -js -a 127.0.0.1 -p "$port" -sd "$dir/data-$name" -P "$dir/$name.pid" "$@" \
      >"$dir/$name.log" 2>&1 &
    for _ in $(seq 1 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "$port"
        return 0
      fi
      kill -0 $! 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "test-nats: the $name server did not start; its log:" >&2
  cat "$dir/$name.log" >&2 || true
  return 1
}

case "$cmd" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    token=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '%s' "$password" >"$dir/password"
    printf '%s' "$token" >"$dir/token"
    open=$(start_one open)
    user=$(start_one user --user vorn-test --pass "$password")
    tok=$(start_one token --auth "$token")
    printf 'open %s\nuser %s\ntoken %s\n' "$open" "$user" "$tok" >"$dir/ports"
    cat "$dir/ports"
    ;;
  stop)
    stop
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
