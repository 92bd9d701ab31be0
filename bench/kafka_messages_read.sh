#!/usr/bin/env bash
# Reading a Kafka topic through the backend's messages API beside kcat consuming the same topic from
# the same broker in the same run: 100,000 records of 1 KiB on the Kafka test broker, every tenth of
# them under one shared key, then compacted (the broker's control socket), so the offsets have gaps;
# read by paging GET /core/kafka/messages/:broker/:topic (at most 100 records a read) through each
# partition's offsets, and by `kcat -C -e -q`. Records per second of each, their ratio, and the peak memory
# of each process itself (the backend's VmHWM, kcat's maximum resident set as GNU time reports it).
# Usage: bench/kafka_messages_read.sh [path/to/vorn] [path/to/kafka_test_broker]
#        (default build/release/cmd/vorn/vorn and build/release/tests/kafka_broker/kafka_test_broker)
set -euo pipefail
VORN=$(readlink -f "${1:-build/release/cmd/vorn/vorn}")
BROKER=$(readlink -f "${2:-build/release/tests/kafka_broker/kafka_test_broker}")
RECORDS=${BENCH_RECORDS:-100000}
PARTITIONS=${BENCH_PARTITIONS:-4}
command -v kcat >/dev/null || { echo "kcat is missing (scripts/install-deps.sh installs it)"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is missing (scripts/install-deps.sh installs it)"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
per_s() { awk -v n="$1" -v ms="$2" 'BEGIN { if (ms == 0) print "n/a"; else printf "%.0f", n * 1000 / ms }'; }

# The broker, with one topic.
"$BROKER" --topic "bench:$PARTITIONS" >"$work/broker.out" 2>"$work/broker.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/broker.out" ] && break; sleep 0.1; done
bootstrap=$(awk '$1 == "PLAINTEXT" {print $2; exit}' "$work/broker.out")
control=$(awk '$1 == "CONTROL" {print $2; exit}' "$work/broker.out")
[ -n "$bootstrap" ] || { echo "the broker printed no bootstrap" >&2; cat "$work/broker.err" >&2; exit 1; }

# 100,000 records of 1 KiB, spread over the partitions by kcat as producer (by key); every tenth
# has the key "shared", and compaction keeps only the last of those.
python3 - "$RECORDS" >"$work/records" <<'PY'
import sys
pad = "x" * 1016
out = sys.stdout
for i in range(int(sys.argv[1])):
    key = "shared" if i % 10 == 0 else f"k{i}"
    out.write(f"{key}:{i:08d}{pad}\n")
PY
kcat -P -b "$bootstrap" -t bench -K: -X linger.ms=20 -X batch.num.messages=1000 <"$work/records"
exec 3<>"/dev/tcp/${control%:*}/${control#*:}"
echo "compact bench" >&3
read -r compacted <&3
exec 3>&-
[ "$compacted" = ok ] || { echo "compacting answered: $compacted" >&2; exit 1; }
RECORDS=$(( RECORDS - (RECORDS + 9) / 10 + 1 ))
stored=$(kcat -C -b "$bootstrap" -t bench -o beginning -e -q -f '%o\n' | wc -l)
[ "$stored" -eq "$RECORDS" ] || { echo "the topic holds $stored records, not $RECORDS" >&2; exit 1; }

# The backend, with the broker registered.
vport=$(free_port)
mkdir -p "$work/vorn"
(cd "$work/vorn" && exec env SERVER.PORT=$vport "$VORN" -log-level error >/dev/null 2>&1) &
vpid=$!; pids+=($vpid)
wait_ready "http://127.0.0.1:$vport/health" "$(now_ms)" >/dev/null
code=$(curl -s -o "$work/added" -w '%{http_code}' -H 'Content-Type: application/json' \
  -d "{\"type\":\"KAFKA\",\"name\":\"bench\",\"bootstrapServers\":\"$bootstrap\"}" \
  "http://127.0.0.1:$vport/core/brokers/management")
[ "$code" = 201 ] || { echo "registering the broker answered $code: $(cat "$work/added")" >&2; exit 1; }
vrss_before=$(status_kb $vpid VmRSS)

# The backend's read: each partition from offset 0, the next read from the offset after the last
# record answered, until a read answers none; one kept-alive connection.
start=$(now_ms)
vread=$(python3 - "$vport" "$PARTITIONS" <<'PY'
import http.client, json, sys
port, partitions = int(sys.argv[1]), int(sys.argv[2])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
total = 0
for p in range(partitions):
    offset = 0
    while True:
        conn.request("GET", f"/core/kafka/messages/bench/bench?seekDirection=FORWARD"
                            f"&partitions={p}&fromOffset={offset}")
        answer = conn.getresponse()
        body = answer.read()
        if answer.status != 200:
            sys.exit(f"partition {p} offset {offset}: {answer.status} {body[:200]!r}")
        items = json.loads(body)["items"]
        if not items:
            break
        for m in items:
            # Offsets rise, with the gaps compaction left.
            if m["offset"] < offset or m["partition"] != p or len(m["content"]) != 1024:
                sys.exit(f"partition {p}: unexpected record at offset {offset}: {str(m)[:200]}")
            offset = m["offset"] + 1
        total += len(items)
print(total)
PY
)
vms=$(( $(now_ms) - start ))
vhwm=$(status_kb $vpid VmHWM)
[ "$vread" -eq "$RECORDS" ] || { echo "the backend read $vread records, not $RECORDS" >&2; exit 1; }

# kcat's read of the same topic, its peak memory its own as GNU time reports it. (The peak a
# process started by Python reports counts the interpreter's pages it was forked from: about 14 MB
# whatever kcat itself held.)
start=$(now_ms)
kread=$(python3 - "$bootstrap" "$work/kcat.peak" <<'PY'
import subprocess, sys
p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", sys.argv[2],
                      "kcat", "-C", "-b", sys.argv[1], "-t", "bench", "-o", "beginning", "-e", "-q"],
                     stdout=subprocess.PIPE)
lines = 0
while chunk := p.stdout.read(1 << 20):
    lines += chunk.count(b"\n")
if p.wait() != 0:
    sys.exit(f"kcat exited with {p.returncode}")
print(lines)
PY
)
kms=$(( $(now_ms) - start ))
khwm=$(tail -n 1 "$work/kcat.peak")
[ "$kread" -eq "$RECORDS" ] || { echo "kcat read $kread records, not $RECORDS" >&2; exit 1; }

vrate=$(per_s "$vread" "$vms") krate=$(per_s "$kread" "$kms")
echo "$RECORDS records of 1 KiB in $PARTITIONS partitions, with offset gaps; backend memory before the reads: $vrss_before KiB (VmRSS)"
printf '%-24s %12s %12s %8s\n' "figure" "vorn" "kcat" "ratio"
printf '%-24s %12s %12s %8s\n' "read time (ms)" "$vms" "$kms" "$(ratio "$vms" "$kms")"
printf '%-24s %12s %12s %8s\n' "records/s" "$vrate" "$krate" "$(ratio "$vrate" "$krate")"
printf '%-24s %12s %12s %8s\n' "peak memory (KiB)" "$vhwm" "$khwm" "$(ratio "$vhwm" "$khwm")"
