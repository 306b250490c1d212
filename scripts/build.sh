#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [release|asan|tsan|fuzz]
#   release  build/       RelWithDebInfo, the binaries in build/bin (default)
#   asan     build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, for the unit tests
#   tsan     build-tsan/  ThreadSanitizer, for the unit and black-box tests
#   fuzz     build-fuzz/  clang 16 with libFuzzer, the fuzz targets in build-fuzz/fuzz
# BUILD_DIR overrides the folder; VD_WERROR=ON turns warnings into errors.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

kind=${1:-release}
werror=${VD_WERROR:-OFF}
case "$kind" in
  release) dir=${BUILD_DIR:-build}; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=${BUILD_DIR:-build-asan}; flags=(-DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_BENCH=OFF) ;;
  tsan) dir=${BUILD_DIR:-build-tsan}; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_TSAN=ON -DVD_BENCH=OFF) ;;
  fuzz)
    dir=${BUILD_DIR:-build-fuzz}
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_FUZZ=ON -DVD_BENCH=OFF -DBUILD_TESTING=OFF
      -DCMAKE_CXX_COMPILER=clang++-16)
    ;;
  -h | -help | --help) print_help; exit 0 ;;
  *) echo "build.sh: unknown build kind: $kind" >&2; print_help >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DVD_WERROR="$werror" "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
