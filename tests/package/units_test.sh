#!/usr/bin/env bash
# The systemd units as the install rules make them, with this build's binaries in place of
# the installed ones, checked by systemd-analyze verify: every key known and valid, the
# programs, the manual page and the timer's service found. Any warning fails the test.
# Needs no root and no running systemd; without systemd-analyze it says so and is skipped.
#
# Usage: units_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail

src=$(realpath "$1")
bin=$(realpath "$2")/bin
if ! command -v systemd-analyze >/dev/null; then
  echo "NOTE: systemd-analyze is not installed (Debian package systemd), so the units were not checked"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in validator.service validator-metrics.service validator-metrics.timer; do
  template=$src/deploy/$unit.in
  [ -e "$template" ] || template=$src/deploy/$unit
  sed -e "s|@VD_BIN_DIR@|$bin|g" -e "s|@VD_DOC_DIR@|$src|g" "$template" >"$work/$unit"
done
# man:validator(8) is looked up as man would find the installed page.
mkdir -p "$work/man/man8"
cp "$src"/deploy/*.8 "$work/man/man8/"

cd "$work"
if ! out=$(MANPATH=$work/man systemd-analyze verify ./*.service ./*.timer 2>&1) || [ -n "$out" ]; then
  echo "FAIL: systemd-analyze verify: $out" >&2
  exit 1
fi
echo "ok - systemd-analyze verify accepts $(echo *.service *.timer)"
