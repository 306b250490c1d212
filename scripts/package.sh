#!/usr/bin/env bash
# Builds the Debian package of the service: scripts/package.sh [OUT_DIR] (default build-deb/)
# leaves validator_<version>_<arch>.deb (and its -dbgsym package) in OUT_DIR and prints
# the package's path. The build runs on a scratch copy of the files git tracks or would
# track, so the checkout stays as it was. The version is the top entry of debian/changelog.
set -euo pipefail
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
