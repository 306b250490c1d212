#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent: a
# package that is already installed is skipped, and nothing runs when all are present.
# The libraries and build tools (debhelper among them) are the build dependencies of the
# Debian package in debian/control, so that the package and the development builds are made
# with the same list; what only development and the tests need is named here.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
takes_no_arguments "$@"
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain (with dpkg-dev, which reads debian/control), and the fuzz build's clang
  build-essential clang-16 libclang-rt-16-dev
  # tests and benchmarks
  libbenchmark-dev sqlite3 postgresql procps
  # the cluster tests' peers: a pooler, and Patroni with a one-node etcd and HAProxy
  pgbouncer patroni etcd-server haproxy curl
  # the Prometheus text parser that checks validatorctl metrics
  python3-prometheus-client
  # the package test
  lintian
  # bench/journal_volume.sh writes a journal file with it
  systemd-journal-remote
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]; then
    missing+=("$p")
  fi
done
# Node.js (with npm) runs the independent signing cross-check; Debian's nodejs and npm are
# taken only when no Node.js is there, since a NodeSource build conflicts with Debian's npm.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
build_deps_met=false
if command -v dpkg-checkbuilddeps >/dev/null && (cd "$root" && dpkg-checkbuilddeps 2>/dev/null); then
  build_deps_met=true
fi

if [ ${#missing[@]} -eq 0 ] && $build_deps_met; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt_get[@]}" update -qq
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! $build_deps_met; then
  echo "Installing the build dependencies of debian/control"
  "${apt_get[@]}" build-dep -y -qq --no-install-recommends "$root"
fi
