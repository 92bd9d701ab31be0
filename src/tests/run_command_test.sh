#!/usr/bin/env bash
# The README's `make run` as it runs on a build tree (scripts/run-desktop.sh): with a display it
# opens the desktop application (the shell starting the backend, the main window shown); without
# one it says so and starts the backend alone.
#   run_command_test.sh <build dir> <x driver> <work folder>
# Exit status 77 means skipped.
set -u
build=$1
driver=$2
work=$3
run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-desktop.sh"
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 77; }

rm -rf "$work"
mkdir -p "$work/home"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in $(sed -n 's/.*Сервис запущен с PID: \([0-9]*\)$/\1/p' "$work/home/.local/share/VoRn/logs/app.log" 2>/dev/null); do
    kill -KILL -- "-$p" 2>/dev/null
  done
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -n 20 "$work"/*.log 2>/dev/null; exit 1; }
wait_for() {
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((22000 + RANDOM % 10000))
    if ! (exec 5<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}
health() { [ "$(curl -s -m 2 "http://127.0.0.1:$1/health")" = OK ]; }
export HOME="$work/home" WEBKIT_DISABLE_COMPOSITING_MODE=1
unset XDG_DATA_HOME WAYLAND_DISPLAY

# No display: the backend alone, with the reason said.
port=$(free_port) || fail "no free port"
(cd "$work" && exec env -u DISPLAY "SERVER.PORT=$port" bash "$run" "$build" -db-path "$work/alone.db" \
  -workflow-db-path "$work/alone-workflow.db") >"$work/alone.log" 2>&1 &
alone=$!
pids+=("$alone")
wait_for 30 health "$port" || fail "the backend alone does not answer /health"
grep -q 'no display' "$work/alone.log" || fail "no word of the missing display"
kill -TERM "$alone"
wait_for 30 bash -c "! kill -0 $alone 2>/dev/null" || fail "the backend did not stop"

# A display: the desktop application.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 5 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <"$work/display")"
port=$(free_port) || fail "no free port"
(cd "$work" && exec env VORN_BACKEND_PORT="$port" "SERVER.PORT=$port" bash "$run" "$build") \
  >"$work/desktop.log" 2>&1 &
shell=$!
pids+=("$shell")
main_window() { "$driver" list 2>/dev/null | grep -q $'^VoRn\t1280x720'; }
wait_for 120 main_window || fail "the main window did not open: $("$driver" list 2>&1)"
# The shell's backend answers only the shell: without its session secret, 401.
refused() { [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1/health")" = 401 ]; }
wait_for 30 refused "$port" || fail "the shell's backend does not answer /health with 401 without its secret"
"$driver" close VoRn
wait_for 30 bash -c "! kill -0 $shell 2>/dev/null" || fail "the shell did not exit"
(exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && fail "port $port still taken after the shell closed"
echo "PASS"
