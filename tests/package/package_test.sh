#!/usr/bin/env bash
# The Debian package as an operator meets it: built from this tree by scripts/package.sh,
# inspected (files, modes, conffiles, dependencies), checked by lintian, installed into this
# machine with apt, run as its user, reinstalled over a changed configuration, removed
# (configuration kept) and purged (configuration gone). Where systemd runs, the unit is
# started, restarted by the upgrade and stopped by the removal; where it does not, the output
# says so. Needs root. On every way out the package is purged and a user it created is
# deleted, so the machine is left as it was found.
#
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail

src=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package into this machine needs root"
  exit 77
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
ok() { echo "ok - $*"; }
expect_eq() { # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: expected \"$3\", got \"$2\""
}
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
state() { # the package's dpkg state: installed, config-files, not-installed, ...
  dpkg-query -W -f='${db:Status-Status}' validator 2>/dev/null || echo not-installed
}
modes() { # "mode owner group" of each path
  for path in "$@"; do echo "$(stat -c '%a %U %G' "$path") $path"; done
}

# One run of this test on the machine at a time: runs from other checkouts install the same
# package.
exec 9>/run/lock/validator-package-test.lock
flock -w 900 9 || fail "another package test held the lock for 15 minutes"

# What belongs to an operator is never touched.
[ "$(state)" = not-installed ] ||
  fail "a validator package is on this machine ($(state)); the test would replace it"
for path in /etc/validator /var/lib/validator /usr/bin/validator; do
  [ ! -e "$path" ] || fail "$path exists; the test would install over it and purge it"
done
user_existed=$(getent passwd validator || true)
group_existed=$(getent group validator || true)

work=$(mktemp -d)
service_pid=
cleanup() {
  local status=$?
  if [ -n "$service_pid" ]; then kill -KILL "$service_pid" 2>/dev/null || true; fi
  if [ "$(state)" != not-installed ]; then
    apt_get purge validator >/dev/null 2>&1 || dpkg --purge validator >/dev/null ||
      echo "cleanup: could not purge the package validator" >&2
  fi
  if [ -z "$user_existed" ] && getent passwd validator >/dev/null; then
    userdel validator
  fi
  if [ -z "$group_existed" ] && getent group validator >/dev/null; then
    groupdel validator
  fi
  # Neither folder was there before the test.
  rm -rf "$work" /etc/validator /var/lib/validator
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The package file -------------------------------------------------------------------
version=$(cd "$src" && dpkg-parsechangelog --show-field Version)
arch=$(dpkg --print-architecture)
started=$SECONDS
deb=$("$src/scripts/package.sh" "$work/out")
expect_eq "package file" "$(basename "$deb")" "validator_${version}_${arch}.deb"
ok "scripts/package.sh built $(basename "$deb") in $((SECONDS - started)) s"

expect_eq Package "$(dpkg-deb --field "$deb" Package)" validator
expect_eq Version "$(dpkg-deb --field "$deb" Version)" "$version"
expect_eq Architecture "$(dpkg-deb --field "$deb" Architecture)" "$arch"
expect_eq conffiles "$(dpkg-deb --info "$deb" conffiles | sort)" \
  "$(printf '%s\n' /etc/validator/validator.env /etc/validator/validator.yaml)"
ok "control fields and conffiles"

# Every entry as "mode owner path".
contents=$(dpkg-deb --contents "$deb" | awk '{print $1, $2, $6}')
for entry in \
  "-rwxr-xr-x root/root ./usr/bin/validator" \
  "-rw-r--r-- root/root ./lib/systemd/system/validator.service" \
  "-rw-r--r-- root/root ./lib/systemd/system/validator-metrics.service" \
  "-rw-r--r-- root/root ./lib/systemd/system/validator-metrics.timer" \
  "-rw-r--r-- root/root ./usr/lib/sysusers.d/validator.conf" \
  "-rw-r----- root/root ./etc/validator/validator.yaml" \
  "-rw-r----- root/root ./etc/validator/validator.env" \
  "-rw-r--r-- root/root ./usr/share/man/man8/validator.8.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/validator/README.md" \
  "-rw-r--r-- root/root ./usr/share/doc/validator/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/validator/changelog.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/validator/validator.yaml"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks \"$entry\""
done
while read -r mode owner path; do
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  [ "${mode:8:1}" != w ] || fail "$path is writable by all ($mode)"
  case $path in
    ./ | ./etc/ | ./etc/validator/ | ./lib/ | ./lib/systemd/ | ./lib/systemd/system/* | ./usr/*) ;;
    ./etc/validator/*) [ "$mode" = -rw-r----- ] || fail "$path is readable by all ($mode)" ;;
    *) fail "$path lies outside the package's folders" ;;
  esac
  case $path in ./usr/bin/?*) [ "$mode" = -rwxr-xr-x ] || fail "$path has mode $mode" ;; esac
done <<<"$contents"
programs=$(awk '$3 ~ /^\.\/usr\/bin\/./ {sub(/.*\//, "", $3); print $3}' <<<"$contents")
# Each program with an install rule is packaged; validatorctl gets one with its module.
if [ -e "$src/cmd/validatorctl/CMakeLists.txt" ]; then
  grep -qx validatorctl <<<"$programs" || fail "cmd/validatorctl exists but the package lacks it"
fi
ok "files and modes; programs in /usr/bin: $(echo $programs)"

dpkg-deb --extract "$deb" "$work/root"
unit=$work/root/lib/systemd/system/validator.service
expect_eq ExecStart "$(sed -n 's/^ExecStart=//p' "$unit")" \
  "/usr/bin/validator -config /etc/validator/validator.yaml"
cmp -s "$work/root/etc/validator/validator.yaml" "$src/deploy/validator.yaml" ||
  fail "/etc/validator/validator.yaml is not the example configuration"
[ -z "$(grep -v '^#' "$work/root/etc/validator/validator.env")" ] ||
  fail "validator.env sets variables"

# The dependencies are those of dpkg-shlibdeps: one package for each shared library that a
# program needs, found here by asking dpkg who ships the library, plus the one that gives
# systemd-sysusers to postinst.
needed=()
for program in $programs; do
  binary=$work/root/usr/bin/$program
  for soname in $(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldd "$binary" | awk -v so="$soname" '$1 == so {print $3}')
    [ -n "$path" ] || fail "$program needs $soname, which is not on this machine"
    case $path in /usr/*) other=${path#/usr} ;; *) other=/usr$path ;; esac
    owner=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "$other") | awk -F: 'NR == 1 {print $1}')
    needed+=("$owner")
  done
done
depends=$(dpkg-deb --field "$deb" Depends | tr -d '\n' | sed 's/, */\n/g')
grep -qxF "systemd | systemd-standalone-sysusers | systemd-sysusers" <<<"$depends" ||
  fail "Depends lacks systemd-sysusers: $depends"
expect_eq "Depends (library packages)" \
  "$(grep -v '|' <<<"$depends" | cut -d' ' -f1 | sort -u | tr '\n' ' ')" \
  "$(printf '%s\n' "${needed[@]}" | sort -u | tr '\n' ' ')"
ok "Depends: $(grep -v '|' <<<"$depends" | cut -d' ' -f1 | sort -u | tr '\n' ' ')"

if ! lint=$(lintian --info --display-experimental --pedantic \
  --fail-on error,warning,info,pedantic "$deb" 2>&1); then
  fail "lintian: $lint"
fi
grep -v '^running with root privileges' <<<"$lint" || true
ok "lintian: no tags but the overrides that debian/validator.lintian-overrides explains"

# --- Installation -------------------------------------------------------------------------
chmod 0755 "$work" "$work/out" # apt reads the file as its own user
installed=$(apt_get install "$deb" 2>&1) || fail "apt-get install: $installed"
expect_eq "state after installation" "$(state)" installed
grep -qF "validator is enabled but not started" <<<"$installed" ||
  fail "the first installation gave no advice: $installed"
IFS=: read -r _ _ uid gid _ home shell <<<"$(getent passwd validator)"
[ "$uid" -lt 1000 ] || fail "validator is no system user (uid $uid)"
expect_eq "group of validator" "$(getent group "$gid" | cut -d: -f1)" validator
expect_eq "home of validator" "$home" /var/lib/validator
expect_eq "shell of validator" "$shell" /usr/sbin/nologin
ok "system user validator ($uid:$gid)"

installed_modes=$(modes /etc/validator /etc/validator/validator.yaml /etc/validator/validator.env \
  /usr/bin/validator /lib/systemd/system/validator.service /usr/lib/sysusers.d/validator.conf)
expect_eq "modes after installation" "$installed_modes" "$(
  cat <<'EOF'
750 root validator /etc/validator
640 root validator /etc/validator/validator.yaml
640 root validator /etc/validator/validator.env
755 root root /usr/bin/validator
644 root root /lib/systemd/system/validator.service
644 root root /usr/lib/sysusers.d/validator.conf
EOF
)"
ok "installed files and modes"

expect_eq "unit enabled" "$(systemctl is-enabled validator.service 2>&1)" enabled
expect_eq "multi-user.target wants" \
  "$(readlink /etc/systemd/system/multi-user.target.wants/validator.service)" \
  /lib/systemd/system/validator.service
# The metrics timer waits for the operator, who makes its output folder first.
expect_eq "metrics timer" "$(systemctl is-enabled validator-metrics.timer 2>&1)" disabled
units=$(awk '$3 ~ /^\.\/lib\/systemd\/system\/./ {print substr($3, 2)}' <<<"$contents")
verify=$(systemd-analyze verify $units 2>&1) || fail "systemd-analyze verify: $verify"
ok "validator.service enabled, the metrics timer not; systemd-analyze verify accepts" \
  "$(echo $units)"

help=$(/usr/bin/validator -h 2>&1 >/dev/null) || fail "validator -h ended with status $?"
expect_eq "validator -h" "$help" "$(printf '%s\n' 'Usage of validator:' '  -config string' \
  '    	Path to configuration file (default: search standard locations)' '  -version' \
  '    	Print the version and exit')"
expect_eq "validator -version" "$(/usr/bin/validator -version)" "validator $version"
ok "/usr/bin/validator -h and -version"
if grep -qx validatorctl <<<"$programs"; then
  ctl_help=$(/usr/bin/validatorctl help 2>&1) || fail "validatorctl help ended with status $?"
  [ -n "$ctl_help" ] || fail "validatorctl help printed nothing"
  expect_eq "validatorctl version" "$(/usr/bin/validatorctl version)" "validatorctl $version"
  ok "/usr/bin/validatorctl help and version"
else
  echo "NOTE: this tree has no validatorctl yet, so the package carries none to run"
fi

# The operator's part: the key into the environment file, a relay address (a closed port on
# loopback, so the service starts and its loop keeps trying the relay).
key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
printf 'VALIDATOR_VALIDATOR_PRIVATEKEY=%s\nVALIDATOR_RELAY_HOSTS=http://127.0.0.1:1\n' "$key" |
  tee -a /etc/validator/validator.env >/dev/null

# wait_for LINE COMMAND...: waits up to 30 s for the line in the log that COMMAND prints.
wait_for() {
  local line=$1 log
  shift
  for _ in $(seq 300); do
    log=$("$@" 2>/dev/null || true)
    grep -qxF -- "$line" <<<"$log" && return 0
    sleep 0.1
  done
  fail "no \"$line\" in the log: $log"
}

if [ -d /run/systemd/system ]; then
  expect_eq "unit after installation" "$(systemctl is-active validator.service)" inactive
  systemctl start validator.service
  expect_eq "unit after start" "$(systemctl is-active validator.service)" active
  run=$(systemctl show -p InvocationID --value validator.service)
  wait_for "[INFO] Validator version: $version" \
    sh -c "journalctl _SYSTEMD_INVOCATION_ID=$run -o cat --no-pager | cut -d' ' -f3-"
  # Under the unit's sandbox the service reached systemd's socket (systemctl start waited for
  # READY=1), its loop tells what it does, it made its store, and its error lines carry their
  # priority into the journal.
  for _ in $(seq 100); do
    status_text=$(systemctl show -p StatusText --value validator.service)
    [ -n "$status_text" ] && break
    sleep 0.1
  done
  case "$status_text" in
    "Relay not answering: "*) ;;
    *) fail "status text of the unit: \"$status_text\"" ;;
  esac
  expect_eq "watchdog" "$(systemctl show -p WatchdogUSec --value validator.service)" 2min
  [ -s /var/lib/validator/validator.db ] || fail "the service made no store under its unit"
  errors=$(journalctl _SYSTEMD_INVOCATION_ID=$run -p err -o cat --no-pager)
  grep -qF "Validator error: fetch queue: " <<<"$errors" ||
    fail "no error line at priority err in the journal: $errors"
  first_pid=$(systemctl show -p MainPID --value validator.service)
  apt_get install --reinstall "$deb" >/dev/null
  expect_eq "unit after upgrade" "$(systemctl is-active validator.service)" active
  [ "$(systemctl show -p MainPID --value validator.service)" != "$first_pid" ] ||
    fail "the upgrade did not restart the running service"
  systemctl stop validator.service
  expect_eq "stop status" "$(systemctl show -p ExecMainStatus --value validator.service)" 0
  systemctl start validator.service
  ok "systemd: not started on installation, started (READY=1, status text, watchdog, store," \
    "errors at priority err under the sandbox), restarted by the upgrade, stopped cleanly"
else
  echo "NOTE: systemd is not running here (PID 1 is $(cat /proc/1/comm)), so the unit was not" \
    "started, restarted on upgrade or stopped on removal; systemd-analyze verify checked it" \
    "and the service runs once by hand below, as its unit would run it"
fi

# As the unit runs it: user validator in the state folder that systemd would make, with the
# environment file, which that user must be able to read.
if [ ! -d /run/systemd/system ]; then
  install -d -m 0750 -o validator -g validator /var/lib/validator
  # setpriv execs, so the signal below reaches the service itself.
  setpriv --reuid=validator --regid=validator --init-groups -- sh -c 'cd /var/lib/validator &&
    set -a && . /etc/validator/validator.env && set +a &&
    exec /usr/bin/validator -config /etc/validator/validator.yaml' >"$work/out.log" 2>"$work/err.log" &
  service_pid=$!
  wait_for "[INFO] Validator service started successfully" cut -d' ' -f3- "$work/out.log"
  kill -TERM "$service_pid"
  status=0
  wait "$service_pid" || status=$?
  service_pid=
  expect_eq "status after SIGTERM" "$status" 0
  expect_eq "first log line" "$(head -n 1 "$work/out.log" | cut -d' ' -f3-)" \
    "[INFO] Validator version: $version"
  ! grep -qF "$key" "$work/out.log" "$work/err.log" || fail "the key appears in the log"
  expect_eq "database" "$(stat -c '%U' /var/lib/validator/validator.db)" validator
  ok "the service ran as validator from /var/lib/validator and stopped cleanly on SIGTERM"
  if grep -qx validatorctl <<<"$programs"; then
    report=$(cd /var/lib/validator &&
      /usr/bin/validatorctl -config /etc/validator/validator.yaml status 2>&1) ||
      fail "validatorctl status on the service's store: $report"
    ok "/usr/bin/validatorctl status reads the service's configuration and store"
  fi
fi

# --- Upgrade over a changed configuration -------------------------------------------------
echo "# changed by the operator" | tee -a /etc/validator/validator.yaml >/dev/null
upgraded=$(apt_get install --reinstall "$deb" 2>&1) || fail "apt-get install --reinstall: $upgraded"
! grep -qF "enabled but not started" <<<"$upgraded" || fail "the upgrade gave first-install advice"
tail -n 1 /etc/validator/validator.yaml | grep -qxF "# changed by the operator" ||
  fail "the upgrade replaced the changed configuration"
grep -qF "$key" /etc/validator/validator.env || fail "the upgrade replaced validator.env"
expect_eq "modes after upgrade" "$(modes /etc/validator /etc/validator/validator.yaml \
  /etc/validator/validator.env)" "$(head -n 3 <<<"$installed_modes")"
ok "upgrade in place keeps the changed configuration and its modes"

# --- Removal and purge --------------------------------------------------------------------
# The operator enabled the metrics timer by hand; the purge must take its link too.
systemctl enable validator-metrics.timer >/dev/null 2>&1
apt_get remove validator >/dev/null
expect_eq "state after removal" "$(state)" config-files
if [ -d /run/systemd/system ]; then
  expect_eq "unit after removal" "$(systemctl is-active validator.service)" inactive
fi
for path in /usr/bin/validator /lib/systemd/system/validator.service; do
  [ ! -e "$path" ] || fail "$path is still there after the removal"
done
expect_eq "modes after removal" "$(modes /etc/validator /etc/validator/validator.yaml \
  /etc/validator/validator.env)" "$(head -n 3 <<<"$installed_modes")"
grep -qF "$key" /etc/validator/validator.env || fail "the removal lost validator.env"
[ -e /var/lib/validator/validator.db ] || fail "the removal lost the state folder"
getent passwd validator >/dev/null || fail "the removal deleted the user"
ok "removal keeps the configuration, its secrets and the state folder"

apt_get purge validator >/dev/null
expect_eq "state after purge" "$(state)" not-installed
for path in /etc/validator /var/lib/validator; do
  [ ! -e "$path" ] || fail "$path is still there after the purge"
done
leftovers=$(dpkg-statoverride --list | grep ' /etc/validator' || true)
[ -z "$leftovers" ] || fail "stat overrides left after the purge: $leftovers"
leftovers=$(find /etc/systemd /var/lib/systemd -name 'validator*' 2>/dev/null || true)
[ -z "$leftovers" ] || fail "systemd files left after the purge: $leftovers"
ok "purge removes the configuration, the state folder and the unit's links"
