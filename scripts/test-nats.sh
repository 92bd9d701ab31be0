#!/usr/bin/env bash
# NATS servers with JetStream of the tests' own, loopback only, each on a free port, data in DIR:
#   test-nats.sh start DIR   starts the servers and writes DIR/ports:
#                              "open PORT", "user PORT" (user vorn-test, password in DIR/password),
#                              "token PORT" (token in DIR/token), and servers that ask for TLS with
#                              certificates made here by openssl: "tls PORT" (signed by the CA in
#                              DIR/ca.pem, for 127.0.0.1 and localhost), "tls_untrusted PORT" (the
#                              same names, another CA), "tls_misnamed PORT" (DIR/ca.pem's CA, for
#                              another host)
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

# A CA named $1 in DIR/$1.pem (key DIR/$1.key).
make_ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=vorn test $1" -keyout "$dir/$1.key" -out "$dir/$1.pem" 2>/dev/null
}

# A server certificate DIR/$1.pem (key DIR/$1.key) signed by CA $2 for the names $3.
make_cert() {
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
    -keyout "$dir/$1.key" -out "$dir/$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\n' "$3" >"$dir/$1.ext"
  openssl x509 -req -in "$dir/$1.csr" -CA "$dir/$2.pem" -CAkey "$dir/$2.key" -CAcreateserial \
    -days 2 -extfile "$dir/$1.ext" -out "$dir/$1.pem" 2>/dev/null
}

# A configuration for a server asking for TLS with certificate $1.
tls_conf() {
  printf 'tls {\n  cert_file: "%s"\n  key_file: "%s"\n}\n' "$dir/$1.pem" "$dir/$1.key" \
    >"$dir/$1.conf"
  echo "$dir/$1.conf"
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
    make_ca ca
    make_ca other-ca
    make_cert server ca "IP:127.0.0.1,DNS:localhost"
    make_cert stranger other-ca "IP:127.0.0.1,DNS:localhost"
    make_cert misnamed ca "DNS:nats.elsewhere.invalid"
    tls=$(start_one tls -c "$(tls_conf server)")
    untrusted=$(start_one tls_untrusted -c "$(tls_conf stranger)")
    misnamed=$(start_one tls_misnamed -c "$(tls_conf misnamed)")
    printf 'open %s\nuser %s\ntoken %s\ntls %s\ntls_untrusted %s\ntls_misnamed %s\n' \
      "$open" "$user" "$tok" "$tls" "$untrusted" "$misnamed" >"$dir/ports"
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
