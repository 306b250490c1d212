#!/usr/bin/env bash
# A throwaway highly available PostgreSQL 15 cluster for the tests: a one-node etcd, two
# Patroni nodes and HAProxy in front of them (Debian's patroni, etcd-server and haproxy), all
# on free loopback ports.
#
#   eval "$(scripts/patroni-test-cluster.sh start)"  # make and start one; prints its environment
#   scripts/patroni-test-cluster.sh leader [DIR]     # the name of the node that leads now
#   scripts/patroni-test-cluster.sh switchover [DIR] # hand the lead to the other node, and wait
#                                                    # until the old one is its standby
#   scripts/patroni-test-cluster.sh crash [DIR]      # kill the leader's Patroni and PostgreSQL
#   scripts/patroni-test-cluster.sh stop [DIR]       # stop everything and remove its folder
#
# `start` prints export lines for VD_TEST_PATRONI_DIR, _PORTS (the two PostgreSQL ports,
# comma-separated), _HAPROXY_PORT (HAProxy in front of both, which leads to the node whose
# REST API says it is the primary, as the README shows), _USER, _PASSWORD and _DB, and
# returns once a leader takes writes and
# the other node streams from it as its synchronous standby (synchronous_mode: a commit
# returns once both nodes have it, so a failover loses nothing that was reported saved).
# The test role "validator" owns the database "validator". Patroni and PostgreSQL run as
# the unprivileged user `postgres` (PostgreSQL refuses root). The other commands take the
# folder from the argument or from VD_TEST_PATRONI_DIR.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
os_user=${PG_OS_USER:-postgres}

# The command that runs the rest of the line as the server user: setpriv, which runs the
# program itself, so that a process started with & has the pid that $! gives.
as_server_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_server_user=(setpriv --reuid="$os_user" --regid="$os_user" --init-groups --)
fi

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local port
  for _ in $(seq 50); do
    # Below the kernel's range of ephemeral ports (32768 and up), from which the tests'
    # own outgoing connections take theirs, so no other process takes it meanwhile.
    port=$((20000 + RANDOM % 12000))
    port_in_use "$port" || {
      echo "$port"
      return
    }
  done
  echo "patroni-test-cluster: no free port" >&2
  exit 1
}

cluster_dir() {
  local dir=${1:-${VD_TEST_PATRONI_DIR:-}}
  if [ -z "$dir" ] || [ ! -f "$dir/vd-patroni-test-cluster" ]; then
    echo "patroni-test-cluster: no test cluster folder given (argument or VD_TEST_PATRONI_DIR)" >&2
    exit 2
  fi
  echo "$dir"
}

# The REST API's answer for `path` on node `n`, with its HTTP status on the last line.
rest() {
  curl -s -m 2 -w '\n%{http_code}' "http://127.0.0.1:$(cat "$1/node$2.rest")$3" || true
}

leader() {
  local dir=$1 n
  for n in 1 2; do
    if [ "$(rest "$dir" "$n" /primary | tail -1)" = 200 ]; then
      echo "node$n"
      return
    fi
  done
  return 1
}

# Waits up to `seconds` for a leader that takes writes beside a synchronous standby that
# streams from it.
wait_healthy() {
  local dir=$1 until=$((SECONDS + $2)) name n
  while [ "$SECONDS" -lt "$until" ]; do
    if name=$(leader "$dir"); then
      n=${name#node}
      if [ "$(rest "$dir" $((3 - n)) /sync | tail -1)" = 200 ]; then return 0; fi
    fi
    sleep 0.2
  done
  echo "patroni-test-cluster: no healthy cluster within $2 s" >&2
  tail -n 30 "$dir"/node*.log >&2 || true
  return 1
}

# Until HAProxy listens and its checks have found the leader, so that a service started
# through it at once meets the primary rather than a refused or closed connection.
wait_haproxy() {
  local dir=$1 until=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$until" ]; do
    if "$bin/pg_isready" -q -h 127.0.0.1 -p "$(cat "$dir/haproxy.port")" -t 1; then return 0; fi
    sleep 0.2
  done
  echo "patroni-test-cluster: HAProxy does not lead to the primary within $2 s" >&2
  tail -n 30 "$dir/haproxy.log" >&2 || true
  return 1
}

stop_all() {
  local dir=$1 pid
  for pid_file in "$dir"/*.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(cat "$pid_file")
    kill -TERM "$pid" 2>/dev/null || true
  done
  sleep 1
  for pid_file in "$dir"/*.pid "$dir"/node*/data/postmaster.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(head -1 "$pid_file")
    kill -KILL "$pid" 2>/dev/null || true
  done
}

start() {
  local dir etcd_client etcd_peer password n
  dir=$(mktemp -d /tmp/vd-patroni.XXXXXX)
  touch "$dir/vd-patroni-test-cluster"
  # Expanded now: the exit trap runs where this function's locals are gone.
  trap "stop_all '$dir'; rm -rf '$dir'" EXIT
  password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')

  etcd_client=$(free_port)
  etcd_peer=$(free_port)
  etcd --name vd --data-dir "$dir/etcd" --enable-v2=true \
    --listen-client-urls "http://127.0.0.1:$etcd_client" \
    --advertise-client-urls "http://127.0.0.1:$etcd_client" \
    --listen-peer-urls "http://127.0.0.1:$etcd_peer" \
    --initial-advertise-peer-urls "http://127.0.0.1:$etcd_peer" \
    --initial-cluster "vd=http://127.0.0.1:$etcd_peer" >"$dir/etcd.log" 2>&1 &
  echo $! >"$dir/etcd.pid"

  for n in 1 2; do
    free_port >"$dir/node$n.port"
    free_port >"$dir/node$n.rest"
    mkdir -p "$dir/node$n"
    cat >"$dir/node$n.yml" <<EOF
scope: vd-test
name: node$n
restapi:
  listen: 127.0.0.1:$(cat "$dir/node$n.rest")
  connect_address: 127.0.0.1:$(cat "$dir/node$n.rest")
etcd:
  host: 127.0.0.1:$etcd_client
bootstrap:
  dcs:
    ttl: 10
    loop_wait: 1
    retry_timeout: 4
    synchronous_mode: true
    postgresql:
      use_pg_rewind: false
      parameters:
        fsync: "off"
        full_page_writes: "off"
        synchronous_commit: "on"
        max_connections: 100
  initdb:
    - encoding: UTF8
    - locale: C.UTF-8
  pg_hba:
    - local all all trust
    - local replication all trust
    - host replication replicator 127.0.0.1/32 scram-sha-256
    - host all all 127.0.0.1/32 scram-sha-256
postgresql:
  listen: 127.0.0.1:$(cat "$dir/node$n.port")
  connect_address: 127.0.0.1:$(cat "$dir/node$n.port")
  data_dir: $dir/node$n/data
  bin_dir: $bin
  pgpass: $dir/node$n/pgpass
  authentication:
    superuser: {username: postgres, password: "$password"}
    replication: {username: replicator, password: "$password"}
  parameters:
    unix_socket_directories: $dir/node$n
EOF
  done
  if [ "$(id -u)" -eq 0 ]; then chown -R "$os_user": "$dir"; fi
  chmod 700 "$dir"

  local until=$((SECONDS + 30))
  until port_in_use "$etcd_client"; do
    if [ "$SECONDS" -ge "$until" ]; then
      cat "$dir/etcd.log" >&2
      echo "patroni-test-cluster: etcd did not start within 30 s" >&2
      exit 1
    fi
    sleep 0.2
  done
  # The first node bootstraps the cluster; the second then copies it.
  for n in 1 2; do
    "${as_server_user[@]}" patroni "$dir/node$n.yml" >"$dir/node$n.log" 2>&1 &
    echo $! >"$dir/node$n.pid"
    until=$((SECONDS + 60))
    while [ "$n" = 1 ] && ! leader "$dir" >/dev/null && [ "$SECONDS" -lt "$until" ]; do
      sleep 0.2
    done
  done
  wait_healthy "$dir" 90

  # As in the README, with the time-outs of a test.
  free_port >"$dir/haproxy.port"
  cat >"$dir/haproxy.cfg" <<EOF
global
    maxconn 200
defaults
    mode tcp
    timeout connect 2s
    timeout client 30m
    timeout server 30m
    timeout check 1s
listen postgresql_primary
    bind 127.0.0.1:$(cat "$dir/haproxy.port")
    option httpchk GET /primary
    http-check expect status 200
    default-server inter 500ms fall 2 rise 2 on-marked-down shutdown-sessions
    server node1 127.0.0.1:$(cat "$dir/node1.port") check port $(cat "$dir/node1.rest")
    server node2 127.0.0.1:$(cat "$dir/node2.port") check port $(cat "$dir/node2.rest")
EOF
  haproxy -f "$dir/haproxy.cfg" -db >"$dir/haproxy.log" 2>&1 &
  echo $! >"$dir/haproxy.pid"
  wait_haproxy "$dir" 30

  n=$(leader "$dir")
  "${as_server_user[@]}" "$bin/psql" -h "$dir/$n" -p "$(cat "$dir/$n.port")" -U postgres -d postgres -q \
    -v ON_ERROR_STOP=1 -v pw="$password" >/dev/null <<'EOF'
CREATE ROLE validator LOGIN PASSWORD :'pw';
CREATE DATABASE validator OWNER validator;
EOF

  trap - EXIT
  cat <<EOF
export VD_TEST_PATRONI_DIR=$dir
export VD_TEST_PATRONI_PORTS=$(cat "$dir/node1.port"),$(cat "$dir/node2.port")
export VD_TEST_PATRONI_HAPROXY_PORT=$(cat "$dir/haproxy.port")
export VD_TEST_PATRONI_USER=validator
export VD_TEST_PATRONI_PASSWORD=$password
export VD_TEST_PATRONI_DB=validator
EOF
}

switchover() {
  local dir=$1 from to
  from=$(leader "$dir")
  to=node$((3 - ${from#node}))
  "${as_server_user[@]}" patronictl -c "$dir/$from.yml" switchover --leader "$from" --candidate "$to" \
    --force >"$dir/switchover.log" 2>&1 || {
    cat "$dir/switchover.log" >&2
    exit 1
  }
  # The old leader streams again, as the new one's synchronous standby.
  wait_healthy "$dir" 90
}

# The leader's machine is gone: its Patroni and every process of its PostgreSQL are killed
# at once, and nothing restarts them.
crash() {
  local dir=$1 name postmaster pids
  name=$(leader "$dir")
  kill -KILL "$(cat "$dir/$name.pid")"
  postmaster=$(head -1 "$dir/$name/data/postmaster.pid")
  pids=$(ps -o pid= --ppid "$postmaster" || true)
  kill -KILL "$postmaster" $pids 2>/dev/null || true
  rm -f "$dir/$name.pid"
}

case "${1:-}" in
  start) start ;;
  leader) leader "$(cluster_dir "${2:-}")" ;;
  switchover) switchover "$(cluster_dir "${2:-}")" ;;
  crash) crash "$(cluster_dir "${2:-}")" ;;
  stop)
    dir=$(cluster_dir "${2:-}")
    stop_all "$dir"
    rm -rf "$dir"
    ;;
  -h | -help | --help) print_help ;;
  *)
    echo "patroni-test-cluster.sh: unknown command: ${1:-(none)}" >&2
    print_help >&2
    exit 2
    ;;
esac
