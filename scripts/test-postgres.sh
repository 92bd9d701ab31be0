#!/usr/bin/env bash
# A PostgreSQL 15 server of the tests' own: data in DIR, loopback only, on a free port.
#   test-postgres.sh start DIR   initialises DIR/data, starts the server, writes the port to DIR/port
#   test-postgres.sh stop DIR    stops the server started in DIR (by its process id) and removes DIR
# initdb refuses to run as root, so as root the server runs as the postgres user. The server has
# the superuser "postgres" without a password (trust) and the database "postgres".
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/pg_ctl" ]; then
  echo "test-postgres: $bin/pg_ctl not found (install the postgresql package)" >&2
  exit 1
fi

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_pg "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || {
      pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
      [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    }
  fi
}

port_free() {
  ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

case "$cmd" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    cd /  # the server's user may not enter the caller's folder
    as_pg "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      exit 1
    }
    for _ in $(seq 1 20); do
      port=$((20000 + RANDOM % 40000))
      port_free "$port" || continue
      if as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
          -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c timezone=UTC" start >/dev/null; then
        echo "$port" >"$dir/port"
        echo "$port"
        exit 0
      fi
    done
    echo "test-postgres: the server did not start; its log:" >&2
    cat "$dir/log" >&2 || true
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
