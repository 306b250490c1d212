#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server for the tests, on a free loopback port.
#
#   eval "$(scripts/pg-test-server.sh start)"   # make and start one; prints its environment
#   scripts/pg-test-server.sh down [DATA]       # stop it, keep its data (pg_ctl stop)
#   scripts/pg-test-server.sh up [DATA]         # start it again on the same port
#   scripts/pg-test-server.sh stop [DATA]       # stop it and remove its folder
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

start() {
  local root password port started=
  root=$(mktemp -d /tmp/vd-pg.XXXXXX)
  touch "$root/vd-pg-test-server"
  # A half-made server is removed again on any failure.
  trap 'remove "$root"' EXIT
  chmod 700 "$root"
  if [ "$(id -u)" -eq 0 ]; then chown "$os_user": "$root"; fi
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
  printf 'local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >"$root/data/pg_hba.conf"

  # A port that looks free can be taken before the server binds it; then try another.
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    if as_server_user "$bin/pg_ctl" -D "$root/data" -l "$root/server.log" -w -t 30 \
      -o "-p $port" start >/dev/null; then
      started=1
      break
    fi
  done
  if [ -z "$started" ]; then
    cat "$root/server.log" >&2 || true
    echo "pg-test-server: the server did not start" >&2
    exit 1
  fi
  echo "port = $port" >>"$root/data/postgresql.conf"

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
  -h | -help | --help) print_help ;;
  *)
    echo "pg-test-server.sh: unknown command: ${1:-(none)}" >&2
    print_help >&2
    exit 2
    ;;
esac
