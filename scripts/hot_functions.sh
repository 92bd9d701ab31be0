#!/usr/bin/env bash
# Writes cmd/vorn/hot_functions.txt: the backend's functions that start-up and the common requests
# run, which the optimised builds place side by side (cmd/vorn/CMakeLists.txt). The kernel maps a
# program's code 64 KiB around each page it first runs, so code that runs spread over the whole
# program keeps most of it resident though little of it runs.
#
# The run: the backend under callgrind on an empty data folder, /health and /core/info, a Kafka
# broker (the Kafka test broker, 4,000 records of 1 KiB written by kcat, compacted) registered, and
# its topic read page by page through every partition; then a stop. Every function of the program that
# ran is listed, by its linkage name without the compiler's clone suffixes. Run it again when
# start-up or those paths change much: a function missing from the list only runs from its place
# among the rest of the code.
#
# Usage: scripts/hot_functions.sh [build folder]   (default build/release; needs valgrind and kcat)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(readlink -f "${1:-$root/build/release}")
VORN=$build/cmd/vorn/vorn
BROKER=$build/tests/kafka_broker/kafka_test_broker
out=$root/cmd/vorn/hot_functions.txt
for tool in valgrind kcat; do
  command -v $tool >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$VORN" ] && [ -x "$BROKER" ] || { echo "build $build first (vorn and kafka_test_broker)" >&2; exit 1; }

source "$root/bench/common.sh"
"$BROKER" --topic "hot:4" >"$work/broker.out" 2>"$work/broker.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/broker.out" ] && break; sleep 0.1; done
bootstrap=$(awk '$1 == "PLAINTEXT" {print $2; exit}' "$work/broker.out")
[ -n "$bootstrap" ] || { echo "the broker printed no bootstrap" >&2; cat "$work/broker.err" >&2; exit 1; }
control=$(awk '$1 == "CONTROL" {print $2; exit}' "$work/broker.out")
# As bench/kafka_messages_read.sh writes them: every tenth record under one key, then compacted.
python3 -c 'import sys
for i in range(4000): sys.stdout.write(("shared" if i % 10 == 0 else f"k{i}") + f":{i:08d}" + "x" * 1016 + "\n")' |
  kcat -P -b "$bootstrap" -t hot -K: -X linger.ms=20
exec 3<>"/dev/tcp/${control%:*}/${control#*:}"
echo "compact hot" >&3
read -r compacted <&3
exec 3>&-
[ "$compacted" = ok ] || { echo "compacting answered: $compacted" >&2; exit 1; }

# valgrind passes no variable whose name holds a dot, so env sets the port inside the traced run.
port=$(free_port)
mkdir -p "$work/vorn"
(cd "$work/vorn" && exec valgrind --tool=callgrind --trace-children=yes --demangle=no \
  --callgrind-out-file="$work/callgrind.%p" env SERVER.PORT=$port "$VORN" -log-level error \
  >/dev/null 2>"$work/valgrind.err") &
vpid=$!
base=http://127.0.0.1:$port
for _ in $(seq 600); do curl -sf -o /dev/null "$base/health" && break; sleep 0.1; done
curl -sf -o /dev/null "$base/health" || { echo "the backend did not start" >&2; tail "$work/valgrind.err" >&2; exit 1; }
curl -sf -o /dev/null "$base/core/info"
curl -sf -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"type\":\"KAFKA\",\"name\":\"hot\",\"bootstrapServers\":\"$bootstrap\"}" "$base/core/brokers/management"
python3 - "$port" <<'PY'
import http.client, json, sys
conn = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=120)
for p in range(4):
    offset = 0
    while True:
        conn.request("GET", f"/core/kafka/messages/hot/hot?seekDirection=FORWARD&partitions={p}&fromOffset={offset}")
        answer = conn.getresponse()
        body = answer.read()
        if answer.status != 200:
            sys.exit(f"reading partition {p} answered {answer.status}: {body[:200]!r}")
        items = json.loads(body)["items"]
        if not items:
            break
        offset = items[-1]["offset"] + 1
PY
curl -sf -o /dev/null "$base/health"
kill -TERM "$vpid"
wait "$vpid" || true

# Every function callgrind saw that the program defines (functions placed apart from .text are
# shown under no object, so names are matched against the program's own symbols), with every other
# name of its body: where the compiler folded identical functions into one, the section is named
# after one of them and callgrind may show another.
nm --defined-only "$VORN" | awk '$2 ~ /^[tTwW]$/ {print $1, $3}' >"$work/defined"
cat "$work"/callgrind.* | sed -n 's/^c\?fn=([0-9]*) //p' | sed "s/'[0-9]*$//" >"$work/ran"
python3 - "$work/defined" "$work/ran" "$out" <<'PY'
import re, sys
at, names_at = {}, {}
for line in open(sys.argv[1]):
    address, name = line.split()
    at[name] = address
    names_at.setdefault(address, []).append(name)
ran = {other for name in open(sys.argv[2]).read().split() if name in at
       for other in names_at[at[name]]}
names = set()
for name in ran:
    if not name.startswith("_Z") or name.startswith("_Z41__static_initialization"):
        continue
    base = re.sub(r"(\.(constprop|isra|part|lto_priv|cold)(\.\d+)?)+$", "", name)
    if not re.fullmatch(r"[A-Za-z0-9_$.]+", base):
        continue
    names.add(base)
    # A complete and a base object constructor or destructor share one body, in a section named
    # after either of them.
    m = re.fullmatch(r"(_Z.*)([CD])[12](E.*)", base)
    if m:
        names.update(m.group(1) + m.group(2) + k + m.group(3) for k in "12")
with open(sys.argv[3], "w") as f:
    f.write("# Functions that start-up and the common requests run, placed side by side in the optimised\n"
            "# builds (cmd/vorn/CMakeLists.txt). Written by scripts/hot_functions.sh; do not edit.\n")
    f.writelines(n + "\n" for n in sorted(names))
print(f"{len(names)} functions in {sys.argv[3]}")
PY
