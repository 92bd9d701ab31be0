#!/usr/bin/env bash
# A Tarantool 2.6 server of the tests' own: data in DIR, loopback only, on a free port, with the
# user "vorn" (password "vorn-test-secret", all rights) and the tests' small stand-in of the queue
# module (tests/tarantool/queue.lua) under the name "queue".
#   test-tarantool.sh start DIR   starts the server, writes the port to DIR/port
#   test-tarantool.sh stop DIR    stops the server started in DIR (by its process id), removes DIR
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v tarantool >/dev/null; then
  echo "test-tarantool: tarantool not found (install the tarantool package)" >&2
  exit 1
fi

stop() {
  if [ -f "$dir/tarantool.pid" ]; then
    pid=$(cat "$dir/tarantool.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
}

port_free() {
  ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

greets() {
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1 && head -c 64 <&3" 2>/dev/null | grep -q '^Tarantool '
}

case "$cmd" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir/modules"
    dir=$(cd "$dir" && pwd)
    cp "$here/tests/tarantool/queue.lua" "$dir/modules/queue.lua"
    for _ in $(seq 1 20); do
      port=$((20000 + RANDOM % 40000))
      port_free "$port" || continue
      cat >"$dir/init.lua" <<LUA
package.path = '$dir/modules/?.lua;' .. package.path
box.cfg{listen = '127.0.0.1:$port', work_dir = '$dir', background = true,
        pid_file = '$dir/tarantool.pid', log = '$dir/tarantool.log', memtx_memory = 64 * 1024 * 1024}
box.once('vorn-test-users', function()
  box.schema.user.create('vorn', {password = 'vorn-test-secret'})
  box.schema.user.grant('vorn', 'super')
end)
LUA
      rm -f "$dir"/*.snap "$dir"/*.xlog
      (cd "$dir" && tarantool init.lua) >"$dir/start.log" 2>&1 || { cat "$dir/start.log" >&2; continue; }
      for _ in $(seq 1 100); do
        if greets "$port"; then
          echo "$port" >"$dir/port"
          echo "$port"
          exit 0
        fi
        sleep 0.1
      done
      stop
    done
    echo "test-tarantool: the server did not start; its log:" >&2
    cat "$dir/tarantool.log" >&2 || true
    exit 1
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
