#!/usr/bin/env bash
# End-to-end test of vorn-desktop under Xvfb: the loading window, the main window showing the
# embedded pages (screenshots), the window icon, the log files, the close guard, title tooltips
# going when the user acts, the backend's process group ended when the shell quits (by its window
# or by a signal), and a development run that loads its pages from a development server.
#
#   desktop_xvfb_test.sh <vorn-desktop> <backend> <x driver> <work folder> fake|real|real-standin
# "fake": a shell with the stand-in pages and the stand-in backend of the tests (slow to become
# ready, with a child process); also the development run. "real": the shell with the interface
# and the backend `vorn` of this build, started late so that the loading window stays a while.
# "real-standin": the backend of this build with a shell that embeds the stand-in pages (a build
# without node). Exit status 77 means skipped.
set -u

desktop=$1
backend=$2
driver=$3
work=$4
mode=$5

standin_pages="$(cd "$(dirname "$0")/../web_placeholder" && pwd)"
interface=standin
[ "$mode" = real ] && interface=real

for tool in Xvfb import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (apt-get install xvfb imagemagick)"
    exit 77
  fi
done
python=/usr/bin/python3
if [ "$mode" = fake ] && [ ! -x "$python" ]; then
  echo "SKIP: $python serves the development run's pages (apt-get install python3)"
  exit 77
fi
if [ "$mode" != fake ]; then
  "$backend" -log-level nonsense >/dev/null 2>&1
  if [ $? -ne 2 ]; then
    echo "SKIP: the backend of this build does not serve yet ($backend)"
    exit 77
  fi
fi

rm -rf "$work"
mkdir -p "$work/home" "$work/res/service"
if [ "$mode" = fake ]; then
  ln -s "$(readlink -f "$backend")" "$work/res/service/vorn"
else
  # The real backend answers at once; started 3 s late, it keeps the loading window up for two
  # probes of the readiness wait. exec keeps the process the shell started. bash, not sh: dash
  # drops the variable "SERVER.PORT" from the environment.
  printf '#!%s\nsleep 3\nexec %q "$@"\n' "$(command -v bash)" "$(readlink -f "$backend")" \
    >"$work/res/service/vorn"
  chmod +x "$work/res/service/vorn"
fi
logs="$work/home/.local/share/VoRn/logs"

pids_to_end=()
cleanup() {
  for p in "${pids_to_end[@]}"; do kill -KILL "$p" 2>/dev/null; done
  [ -n "${backend_pid:-}" ] && kill -KILL "$backend_pid" 2>/dev/null
  [ -n "${child_pid:-}" ] && kill -KILL "$child_pid" 2>/dev/null
  [ -n "${dev_pid:-}" ] && kill -KILL "$dev_pid" 2>/dev/null
  # A backend started by a shell this test had to kill: its whole process group.
  for p in $(sed -n 's/.*Сервис запущен с PID: \([0-9]*\)$/\1/p' "$logs/app.log" 2>/dev/null); do
    kill -KILL -- "-$p" 2>/dev/null
  done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- shell output"; tail -n 40 "$work"/stdout*.log 2>/dev/null
  exit 1
}

wait_for() {  # wait_for <seconds> <command...>
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A display of our own: Xvfb picks a free number and reports it.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 >"$work/xvfb.log" 2>&1 &
pids_to_end+=($!)
exec 3>&-
wait_for 5 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(tr -d '\n' <"$work/display")"

free_port() {  # a loopback port nothing listens on, below the range the system hands out
  local p      # to outgoing connections and to the other tests' own servers (32768 and up)
  for _ in $(seq 50); do
    p=$((22000 + RANDOM % 10000))
    if ! (exec 5<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}
# A loopback port of our own for the backend.
port=$(free_port) || fail "no free port"

# The system opener, replaced: it records what it was asked to open.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

export HOME="$work/home"
unset XDG_DATA_HOME
export VORN_RESOURCE_DIR="$work/res"
export VORN_BACKEND_PORT=$port
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ "$mode" = fake ]; then
  export FAKE_VORN_HEALTH="503,503,200"  # ready at the third probe: the loading window stays ~4 s
  export FAKE_VORN_ERR=$'fake vorn log line\r\n'
  export FAKE_VORN_CHILD=1
  export FAKE_VORN_PIDFILE="$work/backend.pids"
fi

# The shell is started from a folder with a configuration file that would move the backend to
# another address: the backend runs in a folder of its own and never reads it.
mkdir -p "$work/start"
printf 'server:\n  host: 127.0.0.2\n' >"$work/start/config.yaml"
start_shell() {  # start_shell <output file>; sets shell_pid
  # The real backend reads its port from the variable "SERVER.PORT".
  (cd "$work/start" && exec env "SERVER.PORT=$port" "$desktop") >"$1" 2>&1 &
  shell_pid=$!
  pids_to_end+=("$shell_pid")
}
read_backend_pids() {
  backend_pid=$(sed -n 's/.*Сервис запущен с PID: \([0-9]*\)$/\1/p' "$logs/app.log" | tail -n 1)
  child_pid=""
  [ -s "$work/backend.pids" ] && read -r _ child_pid <"$work/backend.pids"
  [ -n "$backend_pid" ] || fail "no backend pid in app.log"
}
alive() { [ -n "$1" ] && [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
backend_gone() {
  alive "$backend_pid" && fail "the backend $backend_pid still runs"
  alive "$child_pid" && fail "the backend's child $child_pid still runs"
  (exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && fail "port $port still taken"
  grep -q "Дерево процессов $backend_pid успешно завершено." "$logs/app.log" || fail "app.log lacks the shutdown"
}
exited_with() {  # exited_with <pid> <status>
  wait_for 30 bash -c "! kill -0 $1 2>/dev/null" || fail "the shell did not exit"
  wait "$1"
  local status=$?
  [ "$status" -eq "$2" ] || fail "the shell exited with $status"
}
shown() { "$driver" list | grep -q "^$1"$'\t'; }
# Size of what is drawn on the black root window, and its number of colours.
drawn_size() { convert "$1" -trim -format '%wx%h' info: 2>/dev/null; }
colours() { convert "$1" -trim -format '%k' info: 2>/dev/null; }
# The window's icon: the compiled-in 32 x 32 emblem, orange at its left edge.
has_icon() {
  local icon
  icon=$("$driver" icon "$1" | head -n 1)
  [[ "$icon" =~ ^32x32\ ([0-9]+),([0-9]+),([0-9]+),255$ ]] || fail "window \"$1\" has the icon \"$icon\""
  [ "${BASH_REMATCH[1]}" -gt 200 ] && [ "${BASH_REMATCH[3]}" -lt 100 ] || fail "the icon is not the emblem: $icon"
}
# Mean colour "r g b" (0-255) of a region <w>x<h>+<x>+<y> of what is drawn.
mean_colour() {
  convert "$1" -trim +repage -crop "$2" +repage -scale '1x1!' \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info: 2>/dev/null
}
# The backend's request log (real backend): a request of the page for <path>, served.
requested() {
  grep -Eq "\"host\":\"localhost:$port\",\"method\":\"GET\",\"uri\":\"$1\",\"user_agent\":\"[^\"]*\",\"status\":${2:-200}," \
    "$logs/backend.log"
}
mode_of() { stat -c %a "$1"; }

# The data and log folders and the log files are the user's alone, also when an earlier version
# left them open to others.
mkdir -p "$logs"
chmod 755 "$logs/.." "$logs"
: >"$logs/app.log"
chmod 644 "$logs/app.log"

start_shell "$work/stdout.log"

# The loading window while the backend gets ready.
wait_for 20 grep -q 'Сервис запущен с PID' "$logs/app.log" 2>/dev/null || fail "the backend was not started"
sleep 1.5
grep -q 'Главное окно приложения открыто.' "$logs/app.log" && fail "the backend was ready too early to see the loading window"
import -window root "$work/loading.png" || fail "no screenshot"
[ "$(drawn_size "$work/loading.png")" = "480x320" ] || fail "loading window is $(drawn_size "$work/loading.png"), not 480x320"
[ "$(colours "$work/loading.png")" -gt 16 ] || fail "the loading window shows no page"
has_icon VoRn
# The loading page asks the shell for its version through the bridge.
wait_for 10 grep -q 'Команда интерфейса get_app_version из окна "loading"' "$logs/app.log" ||
  fail "the loading page did not reach the shell"

wait_for 60 grep -q 'Главное окно приложения открыто.' "$logs/app.log" 2>/dev/null || fail "the main window did not open"
read_backend_pids
# The page reaches the backend: the stand-in reports the shell's origin on each request; with the
# real backend, the interface's frame asks for the user's settings and, from its header, for the
# unread notifications, and its sidebar shows the shell's version.
# Each of the page's requests, and the readiness wait's, presents the session secret the shell
# handed the backend in its environment (the backend refuses any other).
if [ "$mode" = fake ]; then
  wait_for 20 grep -q 'origin=vorn://localhost session=ok' "$logs/backend.log" ||
    fail "the main page did not reach the backend with the session cookie: $(grep request: "$logs/backend.log")"
  grep -q 'request: GET /health HTTP/1.1 origin=- session=ok' "$logs/backend.log" ||
    fail "the readiness wait did not present the session secret"
  grep -Eq 'session=(none|wrong)' "$logs/backend.log" && fail "a request without the session secret: $(grep request: "$logs/backend.log")"
elif [ "$interface" = real ]; then
  wait_for 20 requested /core/notifications/unread || fail "the interface's header did not reach the backend"
  wait_for 20 requested /core/user/settings/theme || fail "the interface did not ask for its settings"
  wait_for 20 requested /streams 101 || fail "the interface's live connection did not reach the backend"
  wait_for 10 grep -q 'Команда интерфейса get_app_version из окна "main"' "$logs/app.log" ||
    fail "the interface's sidebar did not ask the shell for its version"
else
  wait_for 20 requested /core/info || fail "the main page did not reach the backend"
fi
if [ "$mode" != fake ]; then
  grep -q '"status":401' "$logs/backend.log" && fail "the backend refused a request of the shell: $(grep '"status":401' "$logs/backend.log")"
  # Anyone else, without the secret, is refused.
  refused=$(curl -s -m 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/core/info")
  [ "$refused" = 401 ] || fail "a request without the session secret got: $refused"
fi
for f in "$logs/.." "$logs"; do [ "$(mode_of "$f")" = 700 ] || fail "$f has mode $(mode_of "$f"), not 700"; done
for f in app.log backend.log backend-error.log; do
  [ "$(mode_of "$logs/$f")" = 600 ] || fail "$f has mode $(mode_of "$logs/$f"), not 600"
done
sleep 1
import -window root "$work/main.png" || fail "no screenshot"
[ "$(drawn_size "$work/main.png")" = "1280x720" ] || fail "main window is $(drawn_size "$work/main.png"), not 1280x720"
[ "$(colours "$work/main.png")" -gt 16 ] || fail "the main window shows no page"
has_icon VoRn
if [ "$interface" = real ]; then
  # The frame: the sidebar's orange emblem at the top left, the sidebar light.
  read -r r g b <<<"$(mean_colour "$work/main.png" 34x34+17+17)"
  [ "${r:-0}" -gt 200 ] && [ "${g:-255}" -lt 190 ] && [ "${b:-255}" -lt 140 ] ||
    fail "no emblem at the sidebar's top: $r $g $b"
  read -r r g b <<<"$(mean_colour "$work/main.png" 200x380+8+300)"
  [ "${r:-0}" -gt 230 ] && [ "${g:-0}" -gt 230 ] || fail "the sidebar is not drawn: $r $g $b"
fi

# Log files.
db="$HOME/.local/share/VoRn/db"
grep -Eq '^\[[0-9]{4}-[0-9]{2}-[0-9]{2}\]\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]\[vorn_lib::service_manager\]\[INFO\] Backend-сервис готов к работе! \([0-9]+с, [0-9]+ попыток\)$' \
  "$logs/app.log" || fail "app.log lacks the readiness line"
if [ "$mode" = fake ]; then
  grep -q "^fake vorn started: -db-path $db/vorn.db -workflow-db-path $db/workflow.db -log-level debug$" \
    "$logs/backend.log" || fail "backend.log lacks the backend's output"
  [ "$(cat "$logs/backend-error.log")" = "fake vorn log line" ] || fail "backend-error.log: $(cat -A "$logs/backend-error.log")"
  grep -Eq "Попытка [0-9]+: HTTP 503 Service Unavailable" "$logs/app.log" || fail "app.log lacks the failed probe"
else
  [ -s "$logs/backend-error.log" ] || fail "backend-error.log is empty: the backend logs to standard error"
  [ -f "$db/vorn.db" ] && [ -f "$db/workflow.db" ] || fail "the backend did not create its databases in $db"
fi

# The session secret (64 hexadecimal digits) is written nowhere.
grep -Eq '[0-9a-f]{64}' "$logs"/*.log "$work/stdout.log" && fail "a session secret in a log: $(grep -Eo '[0-9a-f]{64}' "$logs"/*.log "$work/stdout.log")"

# The global shortcut opens the log folder.
"$driver" key VoRn Control_L+Shift_L+l
wait_for 10 grep -q 'Папка логов открыта: ' "$logs/app.log" || fail "the shortcut did not open the log folder"
grep -q 'Горячая клавиша нажата — открытие папки логов' "$logs/app.log" || fail "app.log lacks the shortcut line"
[ "$(cat "$work/opened")" = "$logs" ] || fail "the opener got: $(cat "$work/opened")"

if [ "$interface" = real ]; then
  # Without unsaved changes the main window closes at once and the shell ends.
  "$driver" close VoRn
  exited_with "$shell_pid" 0
  shown 'Несохраненные изменения' && fail "closing asked although nothing was changed"
  backend_gone
fi

# The close guard: the stand-in page reports unsaved changes on a key press (and marks the
# title); closing then asks.
if [ "$interface" = standin ]; then
  "$driver" key VoRn space
  wait_for 10 shown 'VoRn \*' || fail "the page did not report unsaved changes: $("$driver" list)"
  "$driver" close 'VoRn *'
  wait_for 10 shown 'Несохраненные изменения' || fail "no confirmation dialog: $("$driver" list)"
  import -window root "$work/guard.png"
  shown 'VoRn \*' || fail "the main window closed without confirmation"
  "$driver" key 'Несохраненные изменения' Escape  # cancelled: the window stays
  wait_for 10 bash -c "! $(printf %q "$driver") list | grep -q '^Несохраненные изменения'" || fail "the dialog stayed"
  sleep 0.5
  shown 'VoRn \*' || fail "the main window closed after cancelling"
  kill -0 "$shell_pid" || fail "the shell ended after cancelling"
  "$driver" close 'VoRn *'
  wait_for 10 shown 'Несохраненные изменения' || fail "no confirmation dialog the second time"
  "$driver" click 'Несохраненные изменения' -60 -15  # "Закрыть без сохранения"
  exited_with "$shell_pid" 0
  backend_gone
fi

# A termination signal ends the shell the same way.
rm -f "$work/backend.pids"
export FAKE_VORN_HEALTH=200
start_shell "$work/stdout2.log"
wait_for 30 grep -q 'Главное окно приложения открыто.' "$work/stdout2.log" || fail "the second run did not open"
read_backend_pids
# Title tooltips. The stand-in page has a titled button at the top left (20,20 to 180,60) that
# opens a form over itself, closed by its "Cancel" at the form's top right. A tooltip shows while
# the pointer rests on the button; a user's action there (a click, a scroll) takes it away and it
# stays away while the pointer stays, also when the pointer arrived with the action, before the
# page had named the title (it then shows late, over the form); a move brings tooltips back.
if [ "$interface" = standin ]; then
  tooltip() { "$driver" tooltip; }
  no_tooltip() { ! "$driver" tooltip; }
  wait_for 20 grep -q 'get_app_version из окна "main"' "$work/stdout2.log" ||
    fail "the second run's page did not run its script"
  for action in "hover 1 form" "quick-click 1 form" "quick-click 4 -"; do
    read -r how button opens <<<"$action"
    "$driver" move VoRn 600 400
    wait_for 5 no_tooltip || fail "a tooltip away from the titled button"
    if [ "$how" = hover ]; then  # then a click
      "$driver" move VoRn 100 42  # where it clicks: no move between the hover and the click
      wait_for 10 tooltip || fail "hovering the titled button showed no tooltip"
      how=click
    fi
    "$driver" "$how" VoRn 100 42 "$button"
    wait_for 2 no_tooltip || fail "the tooltip stayed after $action"
    wait_for 2 tooltip && { import -window root "$work/tooltip.png"; fail "a tooltip came up after $action, the pointer still"; }
    [ "$opens" = form ] && "$driver" click VoRn 340 35  # the form's "Cancel"
  done
fi
kill -TERM "$shell_pid"
exited_with "$shell_pid" 0
backend_gone

# A development run: the pages come from the development server, which counts as the shell's own
# origin (the page's plug-in command that marks the title is admitted).
if [ "$mode" = fake ]; then
  dev_port=$(free_port) || fail "no free port for the development server"
  "$python" -m http.server --bind 127.0.0.1 --directory "$standin_pages" "$dev_port" \
    >"$work/devserver.log" 2>&1 &
  dev_pid=$!
  pids_to_end+=("$dev_pid")
  wait_for 10 bash -c "(exec 5<>/dev/tcp/127.0.0.1/$dev_port) 2>/dev/null" || fail "the development server did not start"
  rm -f "$work/backend.pids"
  export FAKE_VORN_HEALTH="503,200"  # the loading window stays until the second probe
  export VORN_DEV_SERVER="http://127.0.0.1:$dev_port/"
  start_shell "$work/stdout3.log"
  unset VORN_DEV_SERVER
  wait_for 30 grep -q 'Главное окно приложения открыто.' "$work/stdout3.log" || fail "the development run did not open"
  read_backend_pids
  grep -q "Интерфейс загружается с сервера разработки http://127.0.0.1:$dev_port" "$work/stdout3.log" ||
    fail "the shell did not report the development server"
  wait_for 20 grep -q "origin=http://127.0.0.1:$dev_port" "$logs/backend.log" || fail "the development page did not reach the backend"
  wait_for 10 grep -q 'GET /loading.html' "$work/devserver.log" &&
    wait_for 10 grep -q 'GET /index.html' "$work/devserver.log" ||
    fail "the pages did not come from the development server: $(cat "$work/devserver.log")"
  "$driver" key VoRn space
  wait_for 10 shown 'VoRn \*' || fail "the development page could not reach the shell: $("$driver" list)"
  import -window root "$work/devserver.png"
  kill -TERM "$shell_pid"
  exited_with "$shell_pid" 0
  backend_gone
fi

# Another program holds the port and answers there; the backend, slow to start, cannot listen. The
# shell does not take the other program for its backend: the start-up dialog names the busy port,
# and the shell exits with status 1, leaving the other program alone.
if [ "$mode" = fake ]; then
  # Without the stand-in backend's child and pid file of the runs above: a child of its own would
  # outlive it when it is ended at the test's end.
  env -u FAKE_VORN_CHILD -u FAKE_VORN_PIDFILE FAKE_VORN_PORT="$port" \
    "$(dirname "$backend")/fake-listener" >"$work/other.log" 2>&1 &
  other_pid=$!
  pids_to_end+=("$other_pid")
  wait_for 10 bash -c "(exec 5<>/dev/tcp/127.0.0.1/$port) 2>/dev/null" || fail "the other program did not listen"
  rm -f "$work/backend.pids"
  export FAKE_VORN_HEALTH=200 FAKE_VORN_LISTEN_DELAY_MS=1500
  start_shell "$work/stdout4.log"
  wait_for 30 shown 'Ошибка запуска сервиса' || fail "no start-up error dialog: $("$driver" list)"
  import -window root "$work/port-busy.png"
  grep -q "Ошибка ожидания сервиса: Backend-сервис завершился до готовности (код: Some(1)): порт $port занят другой программой." \
    "$logs/app.log" || fail "app.log does not name the busy port"
  grep -q 'Главное окно приложения открыто.' "$logs/app.log" && fail "the other program was taken for the backend"
  "$driver" key 'Ошибка запуска сервиса' Escape
  exited_with "$shell_pid" 1
  kill -0 "$other_pid" 2>/dev/null || fail "the shell ended the other program"
  unset FAKE_VORN_LISTEN_DELAY_MS
fi

echo "PASS: screenshots in $work"
exit 0
