#!/usr/bin/env bash
# The Debian package of a build tree, built, installed and used as a user would:
#   package_test.sh BUILD_DIR
# cpack builds vorn_<version>_<arch>.deb (dependencies from dpkg-shlibdeps); the test checks its
# layout and dependencies, installs it with apt-get, starts the installed /usr/bin/vorn-desktop
# under Xvfb with a scratch home, waits for the main window and the backend's /health, closes the
# window, checks that no process of the package is left, and removes the package again.
# Needs root (it installs into the system), Xvfb and the build's X driver (shell_x_driver).
set -uo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
driver="$build/src/shell_x_driver"
work=$(mktemp -d /tmp/vorn-package.XXXXXX)
installed=0

fail() {
  echo "package: FAIL: $*"
  for f in "$work/shell.log" "$work/home/.local/share/VoRn/logs/app.log"; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
  done
  exit 1
}
wait_for() {  # wait_for <seconds> <command...>
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
cleanup() {
  [ -n "${shell_pid:-}" ] && kill -KILL "$shell_pid" 2>/dev/null
  pkill -KILL -f '^/usr/lib/vorn/' 2>/dev/null
  if [ -n "${xvfb_pid:-}" ]; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  [ "$installed" = 1 ] && dpkg -r vorn >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || { echo "package: SKIP: installing the package needs root"; exit 0; }
[ -x "$driver" ] || fail "$driver is not built"

# Build.
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls -t "$build"/packages/vorn_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $build/packages"
echo "package: built $(basename "$deb") ($(du -h "$deb" | cut -f1)), Depends: $(dpkg-deb -f "$deb" Depends)"

# Layout and dependencies.
contents=$(dpkg-deb -c "$deb")
for path in ./usr/lib/vorn/vorn-desktop ./usr/lib/vorn/service/vorn \
    ./usr/lib/vorn/service/libvorn_script.so ./usr/bin/vorn-desktop \
    ./usr/share/applications/vorn-desktop.desktop \
    ./usr/share/icons/hicolor/32x32/apps/vorn-desktop.png \
    ./usr/share/icons/hicolor/256x256/apps/vorn-desktop.png; do
  grep -q " $path\( \|$\)" <<<"$contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1 libgtk-3 libsqlite3 librdkafka libmozjs-102 libcurl libpq5; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/share/applications/vorn-desktop.desktop
  desktop-file-validate "$work/usr/share/applications/vorn-desktop.desktop" || fail "invalid desktop entry"
fi

# Install.
if dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -q 'install ok installed'; then
  fail "a vorn package is installed already; remove it first (dpkg -r vorn)"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "the package does not install"; }
installed=1
[ -x /usr/lib/vorn/service/vorn ] && [ -L /usr/bin/vorn-desktop ] || fail "the installed layout is wrong"

# Start the installed application under a display of its own.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 5 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <"$work/display")"
port=
for _ in $(seq 50); do
  p=$((22000 + RANDOM % 10000))
  if ! (exec 5<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || fail "no free port"
mkdir -p "$work/home"
start=$SECONDS
(cd "$work" && exec env -u XDG_DATA_HOME HOME="$work/home" VORN_BACKEND_PORT="$port" "SERVER.PORT=$port" \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 vorn-desktop) >"$work/shell.log" 2>&1 &
shell_pid=$!
main_window() { "$driver" list 2>/dev/null | grep -q $'^VoRn\t1280x720'; }
wait_for 120 main_window || fail "the main window did not open: $("$driver" list 2>&1)"
# The shell's backend answers only the shell: without its session secret, 401.
health() { [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health")" = 401 ]; }
wait_for 30 health || fail "the installed backend does not answer /health (401 without its secret) on port $port"
echo "package: main window and /health after $((SECONDS - start)) s"

# Close it as a user does; nothing of the package may be left running.
"$driver" close VoRn || fail "no window to close"
wait_for 30 bash -c "! kill -0 $shell_pid 2>/dev/null" || fail "the shell did not exit"
wait "$shell_pid"
status=$?
shell_pid=
[ "$status" -eq 0 ] || fail "the shell exited with $status"
left=$(pgrep -a -f '^/usr/lib/vorn/' || true)
[ -z "$left" ] || fail "processes left: $left"
(exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && fail "port $port still taken"

# Remove.
dpkg -r vorn >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "the package does not remove"; }
installed=0
[ ! -e /usr/lib/vorn ] && [ ! -e /usr/bin/vorn-desktop ] || fail "files left after removal"
echo "package: built, installed, started, closed and removed"
