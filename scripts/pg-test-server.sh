#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server for the tests, on a free loopback port.
#
#   eval "$(scripts/pg-test-server.sh start)"   # make and start one; prints its environment
#   scripts/pg-test-server.sh down [DATA]       # stop it, keep its data (pg_ctl stop)
#   scripts/pg-test-server.sh up [DATA]         # start it again on the same port
#   scripts/pg-test-server.sh stop [DATA]       # stop it and remove its folder
#   scripts/pg-test-server.sh crash [DATA]      # stop it at once (pg_ctl -m immediate), keep its data
#   eval "$(scripts/pg-test-server.sh standby [DATA])"  # a synchronous streaming standby of
#                                               # it; prints VD_TEST_PG_STANDBY_PORT and _DATA
#   scripts/pg-test-server.sh promote DATA      # make the standby of DATA a primary
#
# `start` prints export lines for VD_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DB and _DATA
# (the data folder, which the other commands take from the argument or from VD_TEST_PG_DATA).
# The server listens on 127.0.0.1 only and takes password logins (scram-sha-256) from the
# test role "validator", which owns the database "validator" and may create databases and
# roles of its own. initdb and the server refuse to run as root, so they run as the
# unprivileged user `postgres`, whose temporary folder holds the data, the log and the socket.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
os_user=${PG_OS_USER:-postgres}

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$os_user" -- "$@"
  else
    "$@"
  fi
}

# The folder of a server made by `start`: the argument, else VD_TEST_PG_DATA; refuses any
# folder that `start` did not make, since `stop` removes it.
server_root() {
  local data=${1:-${VD_TEST_PG_DATA:-}}
  if [ -z "$data" ] || [ ! -f "$data/../vd-pg-test-server" ]; then
    echo "pg-test-server: no test server data folder given (argument or VD_TEST_PG_DATA)" >&2
    exit 2
  fi
  (cd "$data/.." && pwd)
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Stops the server of `root` at once, if it runs, and removes its folder.
remove() {
  if [ -f "$1/data/postmaster.pid" ]; then
    as_server_user "$bin/pg_ctl" -D "$1/data" -w -m immediate stop >/dev/null || true
  fi
  rm -rf "$1"
}

# Starts the server of `root` on a free loopback port, which it keeps from then on, and
# prints that port.
start_on_free_port() {
  local root=$1 port
  # A port that looks free can be taken before the server binds it; then try another.
  for _ in $(seq 20); do
    # Below the kernel's range of ephemeral ports (32768 and up), from which the tests'
    # own outgoing connections take theirs, so no other process takes it meanwhile.
    port=$((20000 + RANDOM % 12000))
    port_in_use "$port" && continue
    if as_server_user "$bin/pg_ctl" -D "$root/data" -l "$root/server.log" -w -t 30 \
      -o "-p $port" start >/dev/null; then
      echo "port = $port" >>"$root/data/postgresql.conf"
      echo "$port"
      return
    fi
  done
  cat "$root/server.log" >&2 || true
  echo "pg-test-server: the server did not start" >&2
  exit 1
}

# A new folder for a server in `root`, marked as one that `stop` may remove, and removed
# again on any failure until the caller clears the trap.
new_root() {
  root=$(mktemp -d /tmp/vd-pg.XXXXXX)
  touch "$root/vd-pg-test-server"
  trap 'remove "$root"' EXIT
  chmod 700 "$root"
  if [ "$(id -u)" -eq 0 ]; then chown "$os_user": "$root"; fi
}

# A streaming standby of the server of `primary`, copied with pg_basebackup over its socket.
# The primary then commits only once the standby has the commit too (synchronous_commit on,
# the standby synchronous), so that a failover loses nothing that a client was told is saved,
# even when the primary stops at once.
standby() {
  local primary=$1 primary_port root port
  primary_port=$(sed -n 's/^port = //p' "$primary/data/postgresql.conf" | tail -1)
  new_root
  as_server_user "$bin/pg_basebackup" -D "$root/data" -h "$primary" -p "$primary_port" \
    -U postgres -X stream -R -c fast >"$root/basebackup.log" 2>&1 || {
    cat "$root/basebackup.log" >&2
    exit 1
  }
  echo "unix_socket_directories = '$root'" >>"$root/data/postgresql.conf"
  port=$(start_on_free_port "$root")
  as_server_user "$bin/psql" -h "$primary" -p "$primary_port" -U postgres -d postgres -q \
    -v ON_ERROR_STOP=1 >/dev/null <<'EOF'
ALTER SYSTEM SET synchronous_standby_names = '*';
ALTER SYSTEM SET synchronous_commit = on;
SELECT pg_reload_conf();
EOF
  trap - EXIT
  cat <<EOF
export VD_TEST_PG_STANDBY_PORT=$port
export VD_TEST_PG_STANDBY_DATA=$root/data
EOF
}

start() {
  local root password port
  new_root
  password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')

  as_server_user "$bin/initdb" -D "$root/data" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$root/initdb.log" 2>&1 || {
    cat "$root/initdb.log" >&2
    exit 1
  }
  # Only the socket in the private folder and 127.0.0.1 are served.
  cat >>"$root/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$root'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
EOF
  # A standby (`standby` below) streams over the private socket.
  printf 'local all all trust\nlocal replication all trust\nhost all all 127.0.0.1/32 scram-sha-256\n' \
    >"$root/data/pg_hba.conf"
  port=$(start_on_free_port "$root")

  as_server_user "$bin/psql" -h "$root" -p "$port" -U postgres -d postgres -q \
    -v ON_ERROR_STOP=1 -v pw="$password" >/dev/null <<'EOF'
CREATE ROLE validator LOGIN CREATEDB CREATEROLE PASSWORD :'pw';
CREATE DATABASE validator OWNER validator;
EOF

  trap - EXIT
  cat <<EOF
export VD_TEST_PG_HOST=127.0.0.1
export VD_TEST_PG_PORT=$port
export VD_TEST_PG_USER=validator
export VD_TEST_PG_PASSWORD=$password
export VD_TEST_PG_DB=validator
export VD_TEST_PG_DATA=$root/data
EOF
}

case "${1:-}" in
  start) start ;;
  down)
    root=$(server_root "${2:-}")
    as_server_user "$bin/pg_ctl" -D "$root/data" -w -m fast stop >/dev/null
    ;;
  up)
    root=$(server_root "${2:-}")
    as_server_user "$bin/pg_ctl" -D "$root/data" -l "$root/server.log" -w -t 30 start >/dev/null
    ;;
  stop)
    remove "$(server_root "${2:-}")"
    ;;
  crash)
    root=$(server_root "${2:-}")
    as_server_user "$bin/pg_ctl" -D "$root/data" -w -m immediate stop >/dev/null
    ;;
  standby) standby "$(server_root "${2:-}")" ;;
  promote)
    root=$(server_root "${2:-}")
    as_server_user "$bin/pg_ctl" -D "$root/data" -w -t 30 promote >/dev/null
    ;;
  -h | -help | --help) print_help ;;
  *)
    echo "pg-test-server.sh: unknown command: ${1:-(none)}" >&2
    print_help >&2
    exit 2
    ;;
esac
