#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what is missing, builds the release,
# sanitizer and fuzz builds with warnings as errors, starts the test servers, runs every
# test with ctest in the release and sanitizer builds, and runs each fuzz target briefly.
# The ThreadSanitizer build runs the unit and black-box tests, all but those labelled
# no-tsan; its options and suppressions come with the build (CMakeLists.txt, VD_TSAN).
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
takes_no_arguments "$@"
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The npm packages of the independent checkers of signatures and proofs (tests/crosscheck).
npm ci --prefix tests/crosscheck --no-audit --no-fund
# The real peers that tests start, pinned (tests/peers): anvil, an Ethereum development node.
npm ci --prefix tests/peers --no-audit --no-fund
export VD_WERROR=ON
scripts/build.sh release
scripts/build.sh asan
scripts/build.sh tsan
scripts/build.sh fuzz

# A throwaway PostgreSQL server for the PostgreSQL store tests, removed on every way out.
pg_env=$(scripts/pg-test-server.sh start)
eval "$pg_env"
trap 'scripts/pg-test-server.sh stop' EXIT

jobs=$(nproc)
echo "== tests (release build)"
ctest --test-dir build --output-on-failure --parallel "$jobs"
# What a passing test could not check here, such as the package's unit where systemd is not
# running: ctest shows no output of passing tests.
grep -h '^NOTE: ' build/Testing/Temporary/LastTest.log || true
echo "== tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude blackbox
echo "== tests (thread sanitizer build)"
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --label-exclude no-tsan
scripts/fuzz.sh
