#!/usr/bin/env bash
# Builds the Debian package of the service. Usage: scripts/package.sh [OUT_DIR]
# Leaves validator_<version>_<arch>.deb and its -dbgsym package in OUT_DIR (default
# build-deb/) and prints the package's path. The build runs on a scratch copy of the files
# that git tracks or would track, so the checkout stays as it was. The version is the top
# entry of debian/changelog; scripts/install-deps.sh installs what the build needs.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
case "${1-}" in
  -h | -help | --help) print_help; exit 0 ;;
  -*) echo "package.sh: unknown option: $1" >&2; print_help >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "package.sh: unexpected argument: $2" >&2
  print_help >&2
  exit 2
fi
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-build-deb}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/validator" "$out"

git ls-files -z --cached --others --exclude-standard --deduplicate |
  while IFS= read -r -d '' file; do
    # A tracked file deleted in the checkout is left out, as a commit would leave it out.
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar --null --files-from=- -cf - | tar -xf - -C "$scratch/validator"

version=$(cd "$scratch/validator" && dpkg-parsechangelog --show-field Version)
arch=$(dpkg-architecture --query DEB_HOST_ARCH)
(cd "$scratch/validator" && dpkg-buildpackage --build=binary --no-sign -j"$(nproc)") \
  >"$scratch/build.log" 2>&1 || {
  tail -n 60 "$scratch/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed (its last lines above)" >&2
  exit 1
}
mv "$scratch/validator_${version}_${arch}.deb" "$scratch/validator-dbgsym_${version}_${arch}.deb" \
  "$out/"
echo "$out/validator_${version}_${arch}.deb"
