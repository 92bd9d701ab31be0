#!/usr/bin/env bash
# Starts the desktop application of a build tree, as a user would: the shell `vorn-desktop`,
# which starts the backend beside it (service/vorn) and opens the main window.
#   run-desktop.sh BUILD_DIR [ARGS...]
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it says so and starts the backend
# alone on its embedded defaults (http://127.0.0.1:21820), with ARGS.
set -euo pipefail
build=${1:?usage: run-desktop.sh BUILD_DIR [ARGS...]}
shift
shell="$build/src/vorn-desktop"
backend="$build/cmd/vorn/vorn"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  [ -x "$shell" ] || { echo "run-desktop: $shell is not built" >&2; exit 1; }
  exec "$shell" "$@"
fi
echo "run-desktop: no display (DISPLAY and WAYLAND_DISPLAY are unset): starting the backend alone" \
  "on http://127.0.0.1:21820; open the interface with vorn-desktop on a desktop session" >&2
[ -x "$backend" ] || { echo "run-desktop: $backend is not built" >&2; exit 1; }
exec "$backend" "$@"
