#!/usr/bin/env bash
# Writes cmd/vorn/hot_functions.txt: the backend's functions that start-up and the common requests
# run, which the optimised builds place side by side (cmd/vorn/CMakeLists.txt). The kernel maps a
# program's code 64 KiB around each page it first runs, so code that runs spread over the whole
# program keeps most of it resident though little of it runs.
#
# The run: bench/startup_health.sh (start-up on an empty and on an existing data folder, /health and
# /core/info under load) and bench/kafka_messages_read.sh on a topic of 4,000 records (a Kafka
# broker registered and its compacted topic read page by page through every partition), with the
# backend under callgrind. Every function of the program that ran is listed, by its linkage name
# without the compiler's clone suffixes. Run it again when start-up or those paths change much: a
# function missing from the list only runs from its place among the rest of the code.
#
# Usage: scripts/hot_functions.sh [build folder]   (default build/release; needs valgrind, and the
#        benchmarks' tools that scripts/install-deps.sh installs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(readlink -f "${1:-$root/build/release}")
VORN=$build/cmd/vorn/vorn
BROKER=$build/tests/kafka_broker/kafka_test_broker
out=$root/cmd/vorn/hot_functions.txt
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
[ -x "$VORN" ] && [ -x "$BROKER" ] || { echo "build $build first (vorn and kafka_test_broker)" >&2; exit 1; }

source "$root/bench/common.sh"  # a scratch folder in $work, removed on exit
# The start-up and Kafka read benchmarks themselves (shorter, on a smaller topic), with the backend
# started under callgrind by a wrapper. valgrind passes no variable whose name holds a dot, so env
# sets the port inside the traced run; the wrapper is a bash script, as dash drops them too.
cat >"$work/vorn" <<EOF
#!/usr/bin/env bash
port=\$(env | sed -n 's/^SERVER\\.PORT=//p')
exec valgrind --tool=callgrind --trace-children=yes --demangle=no \\
  --callgrind-out-file="$work/callgrind.%p" env "SERVER.PORT=\$port" "$VORN" "\$@" 2>>"$work/valgrind.err"
EOF
chmod +x "$work/vorn"
BENCH_SECONDS=1 bash "$root/bench/startup_health.sh" "$work/vorn" >/dev/null ||
  { echo "the start-up benchmark under callgrind failed" >&2; tail "$work/valgrind.err" >&2; exit 1; }
BENCH_RECORDS=4000 bash "$root/bench/kafka_messages_read.sh" "$work/vorn" "$BROKER" >/dev/null ||
  { echo "the Kafka read benchmark under callgrind failed" >&2; tail "$work/valgrind.err" >&2; exit 1; }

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
