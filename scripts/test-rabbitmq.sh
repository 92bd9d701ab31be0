#!/usr/bin/env bash
# A RabbitMQ 3.10 server of the tests' own, with the management and stream plugins, in DIR.
#   test-rabbitmq.sh start DIR [ADDR]   starts the server, waits until its management API answers,
#                                       writes the address to DIR/address
#   test-rabbitmq.sh stop DIR           stops the server started in DIR and removes DIR
# The adapter derives the management port from the AMQP port (5672 gives 15672) and reads streams
# on 5552, so the server listens on those default ports, but on a loopback address of its own
# (ADDR, default 127.0.0.2) so it never meets a server on 127.0.0.1. Its node name and Erlang
# distribution port are its own as well. The user guest/guest may log in from any address.
# Streams are also served over TLS on 5551, with a certificate for ADDR signed by a test authority
# made here (DIR/tls/ca.pem, which a test trusts through SSL_CERT_FILE).
set -euo pipefail

cmd=${1:-}
dir=${2:-}
addr=${3:-127.0.0.2}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR [ADDR]" >&2
  exit 2
fi
if ! command -v rabbitmq-server >/dev/null 2>&1 && [ ! -x /usr/sbin/rabbitmq-server ]; then
  echo "test-rabbitmq: rabbitmq-server not found (install the rabbitmq-server package)" >&2
  exit 1
fi
export PATH="$PATH:/usr/sbin:/usr/lib/rabbitmq/bin"

setenv() {
  export HOME="$dir" RABBITMQ_MNESIA_BASE="$dir/mnesia" RABBITMQ_LOG_BASE="$dir/log"
  export RABBITMQ_NODENAME="$(cat "$dir/node")" RABBITMQ_NODE_IP_ADDRESS="$addr"
  export RABBITMQ_DIST_PORT="$(cat "$dir/dist")" RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins"
  export RABBITMQ_CONFIG_FILE="$dir/rabbitmq" RABBITMQ_FEATURE_FLAGS_FILE="$dir/feature_flags"
}

port_free() {
  ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

# The Erlang distribution port is picked below the kernel's ephemeral range, so no outgoing
# connection of another test can take it between the check and the server's bind.
pick_dist_port() {
  for _ in $(seq 1 20); do
    dist=$((20000 + RANDOM % 12000))
    port_free "$dist" && break
  done
  echo "$dist" >"$dir/dist"
}

stop() {
  [ -f "$dir/node" ] || return 0
  setenv
  rabbitmqctl -n "$RABBITMQ_NODENAME" -t 30 stop >/dev/null 2>&1 || true
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -TERM "$pid" 2>/dev/null || true
  fi
}

case "$cmd" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir/mnesia" "$dir/log"
    dir=$(cd "$dir" && pwd)
    for port in 5672 15672 5552 5551; do
      if ss -Htln "src $addr:$port" 2>/dev/null | grep -q .; then
        echo "test-rabbitmq: $addr:$port is taken" >&2
        exit 1
      fi
    done
    echo "test-$$-$RANDOM@localhost" >"$dir/node"
    pick_dist_port
    echo '[rabbitmq_management,rabbitmq_stream,rabbitmq_stream_management].' >"$dir/enabled_plugins"
    mkdir -p "$dir/tls"
    (
      cd "$dir/tls"
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj "/CN=vorn test authority" >/dev/null 2>&1
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
        -subj "/CN=$addr" >/dev/null 2>&1
      printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        "$addr" >server.ext
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
        -days 2 -extfile server.ext >/dev/null 2>&1
      chmod 644 server.key
    )
    cat >"$dir/rabbitmq.conf" <<CONF
listeners.tcp.default = $addr:5672
management.tcp.ip = $addr
management.tcp.port = 15672
stream.listeners.tcp.1 = $addr:5552
stream.listeners.ssl.1 = $addr:5551
ssl_options.cacertfile = $dir/tls/ca.pem
ssl_options.certfile = $dir/tls/server.pem
ssl_options.keyfile = $dir/tls/server.key
ssl_options.verify = verify_none
ssl_options.fail_if_no_peer_cert = false
loopback_users = none
collect_statistics_interval = 500
CONF
    if [ "$(id -u)" -eq 0 ]; then chown -R rabbitmq:rabbitmq "$dir"; fi
    cd /
    # A distribution port taken by another program in the meantime is tried again with another.
    for attempt in 1 2 3; do
      setenv
      rabbitmq-server >"$dir/server.out" 2>&1 &
      echo $! >"$dir/pid"
      for _ in $(seq 1 120); do
        if curl -fsS -u guest:guest "http://$addr:15672/api/overview" >/dev/null 2>&1; then
          echo "$addr" >"$dir/address"
          echo "$addr"
          exit 0
        fi
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
        sleep 0.5
      done
      grep -q dist_port_already_used "$dir/server.out" 2>/dev/null || break
      echo "test-rabbitmq: distribution port $(cat "$dir/dist") was taken; trying another" >&2
      stop
      pick_dist_port
      if [ "$(id -u)" -eq 0 ]; then chown rabbitmq:rabbitmq "$dir/dist"; fi
    done
    echo "test-rabbitmq: the server did not start; its output:" >&2
    cat "$dir/server.out" >&2 || true
    stop
    exit 1
    ;;
  stop)
    stop
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR [ADDR]" >&2
    exit 2
    ;;
esac
