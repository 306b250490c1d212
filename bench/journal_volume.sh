#!/usr/bin/env bash
# How much journal the service's log takes: runs build/bin/validator against
# build/bin/relay-sim for BLOCKS prime blocks (default 50000) with a SQLite store in a
# temporary folder, turns every line it wrote into a journal entry with the fields that
# journald adds to a line of a service's standard output (unit, cgroup, process, boot,
# machine, stream, priority, times), writes them into a journal file with
# systemd-journal-remote (Debian package systemd-journal-remote) and prints the file's size
# per line and what a day takes at the service's full speed and at a few lower rates.
#
# Usage: bench/journal_volume.sh [BLOCKS]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/help.sh"
case "${1-}" in -h | -help | --help) print_help; exit 0 ;; esac
blocks=${1:-50000}
[[ "$blocks" =~ ^[1-9][0-9]*$ ]] || { echo "journal_volume.sh: not a count: $blocks" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
remote=/lib/systemd/systemd-journal-remote
[ -x "$remote" ] || { echo "journal_volume.sh: $remote is missing (apt-get install systemd-journal-remote)" >&2; exit 1; }

work=$(mktemp -d)
relay_pid= service_pid=
cleanup() {
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  [ -z "$relay_pid" ] || kill "$relay_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/relay-sim" --port 0 --blocks "$blocks" --exit-when-done >"$work/relay.out" 2>&1 &
relay_pid=$!
for _ in $(seq 100); do grep -q listening "$work/relay.out" && break; sleep 0.1; done
port=$(head -n 1 "$work/relay.out" | sed 's/.*://')
key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
printf 'validator:\n  privateKey: "%s"\n  privateKeyFormat: hex\nrelay:\n  hosts: ["http://127.0.0.1:%s"]\ndatabase:\n  provider: sqlite\n  sqlite:\n    path: %s/validator.db\n' \
  "$key" "$port" "$work" >"$work/validator.yaml"
"$bin/validator" -config "$work/validator.yaml" >"$work/out.log" 2>"$work/err.log" &
service_pid=$!
wait "$relay_pid" || true
relay_pid=
kill -TERM "$service_pid"
wait "$service_pid" || true
service_pid=

python3 - "$work" <<'PY' | "$remote" --split-mode=none -o "$work/validator.journal" - 2>/dev/null
import os, sys, uuid
work = sys.argv[1]
boot, machine, invocation = uuid.uuid4().hex, uuid.uuid4().hex, uuid.uuid4().hex
stream = uuid.uuid4().hex
start = 1767000000 * 10**6
fixed = {
    "_BOOT_ID": boot, "_MACHINE_ID": machine, "_HOSTNAME": "verifier-1",
    "_TRANSPORT": "stdout", "_STREAM_ID": stream, "SYSLOG_FACILITY": "3",
    "SYSLOG_IDENTIFIER": "validator", "_PID": "1234", "_UID": "998", "_GID": "998",
    "_COMM": "validator", "_EXE": "/usr/bin/validator",
    "_CMDLINE": "/usr/bin/validator -config /etc/validator/validator.yaml",
    "_CAP_EFFECTIVE": "0", "_SYSTEMD_CGROUP": "/system.slice/validator.service",
    "_SYSTEMD_UNIT": "validator.service", "_SYSTEMD_SLICE": "system.slice",
    "_SYSTEMD_INVOCATION_ID": invocation,
}
out = sys.stdout
n = 0
for name, priority in (("out.log", "6"), ("err.log", "3")):
    for line in open(os.path.join(work, name), encoding="utf-8", errors="replace"):
        # Lines arrive at the service's full speed of about 3,700 a second.
        t = start + n * 270
        out.write(f"__REALTIME_TIMESTAMP={t}\n__MONOTONIC_TIMESTAMP={t - start + 10**7}\n")
        for k, v in fixed.items():
            out.write(f"{k}={v}\n")
        out.write(f"PRIORITY={priority}\nMESSAGE={line.rstrip(chr(10))}\n\n")
        n += 1
PY

lines=$(cat "$work/out.log" "$work/err.log" | wc -l)
# The file grows in steps of 8 MiB and is zero past its last object: what it holds ends at
# its last byte that is not zero.
bytes=$(python3 - "$work/validator.journal" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
print(len(data.rstrip(b"\0")))
PY
)
echo "prime blocks: $blocks"
echo "log lines: $lines"
echo "journal file: $(stat -c %s "$work/validator.journal") bytes allocated, $bytes used"
awk -v b="$bytes" -v l="$lines" 'BEGIN {
  per = b / l
  printf "bytes per line: %.0f\n", per
  n = split("3700 1000 100 20", rates, " ")
  for (i = 1; i <= n; i++) printf "a day at %d lines a second: %.1f GB\n", rates[i], per * rates[i] * 86400 / 1e9
}'
