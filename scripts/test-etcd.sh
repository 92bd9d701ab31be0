#!/usr/bin/env bash
# Two etcd servers of the tests' own, loopback only, on free ports, data in DIR:
#   DIR/plain  without authentication; its client port in DIR/plain/port
#   DIR/auth   with authentication on (user "root", password "rootpw"); its port in DIR/auth/port
#   DIR/tls    over TLS requiring client certificates; its port in DIR/tls/port, and in DIR/tls/certs
#              ca.crt, client.crt, client.key (PEM) and client.p12 (PKCS #12, password "storepw")
#   test-etcd.sh start DIR   starts both and waits until they answer
#   test-etcd.sh stop DIR    stops them (by their process ids) and removes DIR
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
if ! command -v etcd >/dev/null; then
  echo "test-etcd: etcd not found (install the etcd-server package)" >&2
  exit 1
fi

port_free() {
  ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

stop_one() {
  local d=$1
  if [ -f "$d/pid" ]; then
    kill -TERM "$(cat "$d/pid")" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$(cat "$d/pid")" 2>/dev/null || break
      sleep 0.1
    done
  fi
}

make_certs() {
  local c=$1
  mkdir -p "$c"
  (
    cd "$c"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=test-ca" \
      -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr \
      2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth,clientAuth\n' >ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile ext -out server.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=client" -keyout client.key -out client.csr \
      2>/dev/null
    openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile ext -out client.crt 2>/dev/null
    openssl pkcs12 -export -in client.crt -inkey client.key -out client.p12 -passout pass:storepw
  )
}

start_one() {
  local d=$1
  local scheme=${2:-http}
  shift 2 || shift $#
  mkdir -p "$d"
  for _ in $(seq 1 20); do
    local port=$((20000 + RANDOM % 40000))
    local peer=$((port + 1))
    port_free "$port" && port_free "$peer" || continue
    etcd --name default --data-dir "$d/data" "$@" \
      --listen-client-urls "$scheme://127.0.0.1:$port" --advertise-client-urls "$scheme://127.0.0.1:$port" \
      --listen-peer-urls "http://127.0.0.1:$peer" --initial-advertise-peer-urls "http://127.0.0.1:$peer" \
      --initial-cluster "default=http://127.0.0.1:$peer" >"$d/log" 2>&1 &
    echo $! >"$d/pid"
    for _ in $(seq 1 100); do
      if curl -sf -X POST "$scheme://127.0.0.1:$port/v3/maintenance/status" -d '{}' \
          "${curl_tls[@]}" >/dev/null 2>&1; then
        echo "$port" >"$d/port"
        return 0
      fi
      kill -0 "$(cat "$d/pid")" 2>/dev/null || break
      sleep 0.1
    done
    stop_one "$d"
    rm -rf "$d/data"
  done
  echo "test-etcd: the server did not start; its log:" >&2
  cat "$d/log" >&2 || true
  return 1
}

case "$cmd" in
  start)
    stop_one "$dir/plain" 2>/dev/null || true
    stop_one "$dir/auth" 2>/dev/null || true
    stop_one "$dir/tls" 2>/dev/null || true
    rm -rf "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    curl_tls=()
    start_one "$dir/plain" http
    start_one "$dir/auth" http
    certs="$dir/tls/certs"
    make_certs "$certs"
    curl_tls=(--cacert "$certs/ca.crt" --cert "$certs/client.crt" --key "$certs/client.key")
    start_one "$dir/tls" https --cert-file "$certs/server.crt" --key-file "$certs/server.key" \
      --trusted-ca-file "$certs/ca.crt" --client-cert-auth
    curl_tls=()
    ep="127.0.0.1:$(cat "$dir/auth/port")"
    ETCDCTL_API=3 etcdctl --endpoints "$ep" user add root:rootpw >/dev/null
    ETCDCTL_API=3 etcdctl --endpoints "$ep" role add root >/dev/null
    ETCDCTL_API=3 etcdctl --endpoints "$ep" user grant-role root root >/dev/null
    ETCDCTL_API=3 etcdctl --endpoints "$ep" auth enable >/dev/null
    echo "plain $(cat "$dir/plain/port") auth $(cat "$dir/auth/port") tls $(cat "$dir/tls/port")"
    ;;
  stop)
    stop_one "$dir/plain"
    stop_one "$dir/auth"
    stop_one "$dir/tls"
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
