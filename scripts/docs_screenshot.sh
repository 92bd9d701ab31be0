#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture, from the screenshots the screen tests take
# (web/test-results/screens/): a topic's messages and the scenario designer, side by side.
#   ctest --test-dir build/debug -R 'web_screens_(kafka_messages|designer)$' && scripts/docs_screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
shots=web/test-results/screens
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert "$shots/kafka-messages-light.png" -resize 50% "$tmp/a.png"
convert "$shots/designer-light.png" -resize 50% "$tmp/b.png"
convert "$tmp/a.png" "$tmp/b.png" -background white -gravity north +append -strip docs/screenshot.png
echo "docs/screenshot.png"
