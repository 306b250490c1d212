#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent: a
# package that is already installed is skipped, and nothing runs when all are present.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
takes_no_arguments "$@"

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-16 libclang-rt-16-dev
  # libraries
  libfmt-dev libyaml-cpp-dev libsimdjson-dev libcurl4-openssl-dev libsqlite3-dev libpq-dev
  libsecp256k1-dev libsodium-dev libgmp-dev libcrypto++-dev libboost-dev libcpp-httplib-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 postgresql procps
  # the Prometheus text parser that checks validatorctl metrics
  python3-prometheus-client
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

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
