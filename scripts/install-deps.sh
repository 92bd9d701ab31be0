#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
# Boost comes as the 1.81 packages only; nothing here may pull in the default libboost-dev (1.74).
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev lld-14
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-system1.81-dev
  libcurl4-openssl-dev libssl-dev libsqlite3-dev sqlite3 libpq-dev
  libyaml-cpp-dev libfmt-dev libexpected-dev libicu-dev libcctz-dev tzdata libre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-yaml python3-jinja2
  librdkafka-dev librabbitmq-dev zlib1g-dev libsnappy-dev liblz4-dev libzstd-dev libnats-dev libhiredis-dev libmsgpuck-dev libmozjs-102-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libkeybinder-3.0-dev libbrotli-dev
)
test_packages=(
  curl openssl procps psmisc xvfb imagemagick dpkg-dev desktop-file-utils wrk nginx-light xdg-utils libx11-dev libxtst-dev
  postgresql redis-server nats-server etcd-server etcd-client tarantool rabbitmq-server
  nodejs chromium kcat time
)

want=()
for p in "${build_packages[@]}" "${test_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || want+=("$p")
done
if [ ${#want[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Packaged servers must not start themselves on their default ports: the tests start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${want[@]}"
if dpkg-query -W -f='${Status}' libboost-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "install-deps: libboost-dev (1.74) is installed and conflicts with Boost 1.81" >&2
  exit 1
fi
echo "install-deps: done"
