#!/usr/bin/env bash
# The hostile texts (tests/backend_hostile_texts_test.cpp: SQL that reached code, a long JAAS text,
# deep documents) against a release build of the backend, whose optimised frames once crashed where
# the debug build did not. Builds `vorn` with the release preset (the test program comes from
# another build: TEST_BUILD_DIR), runs the cases against it and writes their figures, one line a
# case (the backend alive, the memory it took), to TEST_BUILD_DIR/tests/hostile_texts_release.txt.
# Usage: scripts/hostile_texts_release.sh [TEST_BUILD_DIR]   (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=${1:-build/debug}
program="$tests/tests/vorn_hostile_texts_tests"
[ -x "$program" ] || { echo "hostile texts: $program is not built" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build build/release -j"${JOBS:-$(nproc)}" --target vorn >/dev/null
figures="$(pwd)/$tests/tests/hostile_texts_release.txt"
rm -f "$figures"
VORN_BACKEND_UNDER_TEST="$(pwd)/build/release/cmd/vorn/vorn" VORN_HOSTILE_FIGURES="$figures" \
  "$program" --gtest_brief=1
