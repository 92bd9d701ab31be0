#!/usr/bin/env bash
# Two Redis 7 servers of the tests' own, loopback only, on free ports, nothing saved to disk:
#   test-redis.sh start DIR   starts them, writes DIR/port (no password) and DIR/auth_port (the
#                             default user's password in DIR/password, and the user "tester"
#                             with the password in DIR/user_password)
#   test-redis.sh stop DIR    stops the servers started in DIR (by their process ids), removes DIR
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
if ! command -v redis-server >/dev/null; then
  echo "test-redis: redis-server not found (install the redis-server package)" >&2
  exit 1
fi

stop() {
  for pidfile in "$dir"/*.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  done
}

port_free() {
  ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

# start_one NAME EXTRA_CONFIG: a server whose port goes to DIR/NAME.
start_one() {
  local name=$1 extra=$2
  for _ in $(seq 1 20); do
    local port=$((20000 + RANDOM % 40000))
    port_free "$port" || continue
    cat >"$dir/$name.conf" <<CONF
port $port
bind 127.0.0.1
save ""
appendonly no
daemonize yes
dir $dir
pidfile $dir/$name.pid
logfile $dir/$name.log
$extra
CONF
    redis-server "$dir/$name.conf" >/dev/null 2>&1 || continue
    for _ in $(seq 1 50); do
      if redis-cli -h 127.0.0.1 -p "$port" --no-auth-warning ping 2>/dev/null | grep -q -E 'PONG|NOAUTH'; then
        echo "$port" >"$dir/$name"
        return 0
      fi
      sleep 0.1
    done
  done
  echo "test-redis: the server $name did not start; its log:" >&2
  cat "$dir/$name.log" >&2 || true
  return 1
}

case "$cmd" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    password="pw-$RANDOM$RANDOM"
    user_password="upw-$RANDOM$RANDOM"
    echo -n "$password" >"$dir/password"
    echo -n "$user_password" >"$dir/user_password"
    start_one port ""
    start_one auth_port "requirepass $password
user tester on >$user_password ~* &* +@all"
    cat "$dir/port"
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
