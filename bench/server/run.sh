#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Load figures of mivelo-server on loopback. Builds nothing.
#   bench/server/run.sh <mivelo-server> <mivelo_server_seed> [seconds per run, default 10]
# Environment: IO_THREADS (2), WORKERS (server default), LINES (10000), WRITE_BATCH (server default),
# BASELINE_SERVER (another mivelo-server binary, e.g. an older build, whose POST figure is added),
# POSTGRES (1: also on a throwaway PostgreSQL cluster, one server and three; 0: SQLite alone),
# PG_BIN (/usr/lib/postgresql/15/bin), DATABASE_POOL (server default).
set -euo pipefail
server=${1:?path of mivelo-server}
seed=${2:?path of mivelo_server_seed}
duration=${3:-10}
io_threads=${IO_THREADS:-2}
lines=${LINES:-10000}
baseline=${BASELINE_SERVER:-}
export MIVELO_BENCH_DIR
MIVELO_BENCH_DIR=$(cd "$(dirname "$0")" && pwd)

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
postgres=${POSTGRES:-1}
[ -x "$pg_bin/initdb" ] || postgres=0

work=$(mktemp -d)
pids=()
pg_running=0
as_owner=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  if [ "$pg_running" = 1 ]; then
    "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME BINARY [extra server options...]: a server on a free loopback port with a fresh data
# folder; sets $port.
start() {
  local name=$1 binary=$2
  shift 2
  local data="$work/$name"
  mkdir -p "$data"
  local extra=("$@")
  [ -n "${WORKERS:-}" ] && extra+=(--workers "$WORKERS")
  "$binary" --listen 127.0.0.1:0 --port-file "$data/port" --data-dir "$data" --log-level warn \
    --io-threads "$io_threads" --password-hash-cost minimum \
    --throttle-per-address 1000000 --max-connections 4096 "${extra[@]}" > "$data/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$data/port" ] && break; sleep 0.1; done
  port=$(cat "$data/port")
}

run() { # name connections script token port[,port...]
  # With several ports, common.lua gives each wrk thread one of them in turn: one thread per server,
  # each with its share of the connections (a round-robin of whole connections, as a load balancer
  # keeping connections alive does).
  local out threads=2 first=${5%%,*} ports=
  case $5 in *,*) ports=$5; threads=$(echo "$5" | tr ',' '\n' | wc -l) ;; esac
  out=$(MIVELO_TOKEN="$4" MIVELO_PORTS="$ports" wrk -t"$threads" -c"$2" -d"${duration}s" --timeout 10s \
    -s "$MIVELO_BENCH_DIR/$3" "http://127.0.0.1:$first" | grep '^RESULT')
  echo "$1 $2 $out"
}

batch_args=()
[ -n "${WRITE_BATCH:-}" ] && batch_args=(--write-batch "$WRITE_BATCH")
start main "$server" "${batch_args[@]}"
main_port=$port
echo "server: $io_threads I/O thread(s), ${WORKERS:-default} worker(s), write batch ${WRITE_BATCH:-default}, port $port"
echo "seeding $lines transactions..."
read_token=$("$seed" --port "$main_port" --email reader@example.com --transactions "$lines" --years 5 | tail -n 1)
write_token=$("$seed" --port "$main_port" --email writer@example.com --transactions 0 | tail -n 1)

# The same server with every write committed alone (one transaction and one sync each).
start alone "$server" --write-batch 1
alone_port=$port
alone_token=$("$seed" --port "$alone_port" --email writer@example.com --transactions 0 | tail -n 1)
if [ -n "$baseline" ]; then
  start baseline "$baseline"
  baseline_port=$port
  baseline_token=$("$seed" --port "$baseline_port" --email writer@example.com --transactions 0 | tail -n 1)
fi

# PostgreSQL: a throwaway cluster on a socket in the work folder (no TCP port), one database served
# by one server and another served by three.
if [ "$postgres" = 1 ]; then
  mkdir -p "$work/pg"
  if [ "$(id -u)" = 0 ]; then  # initdb refuses root: the cluster belongs to nobody
    chmod 711 "$work"
    chown nobody "$work/pg"
    as_owner=(runuser -u nobody --)
  fi
  "${as_owner[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U mivelo --auth=trust -E UTF8 --locale=C.UTF-8 \
    --no-instructions >/dev/null
  pg_running=1
  "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-k $work/pg -c listen_addresses= -c max_connections=200" start >/dev/null
  "${as_owner[@]}" "$pg_bin/createdb" -h "$work/pg" -U mivelo one
  "${as_owner[@]}" "$pg_bin/createdb" -h "$work/pg" -U mivelo three
  pool_args=()
  [ -n "${DATABASE_POOL:-}" ] && pool_args=(--database-pool "$DATABASE_POOL")
  start pg1 "$server" --database "postgresql://mivelo@/one?host=$work/pg" "${pool_args[@]}"
  pg1_port=$port
  pg3_ports=
  for i in a b c; do
    start "pg3$i" "$server" --database "postgresql://mivelo@/three?host=$work/pg" "${pool_args[@]}"
    pg3_ports="$pg3_ports${pg3_ports:+,}$port"
  done
  echo "seeding $lines transactions on PostgreSQL (twice)..."
  pg1_read=$("$seed" --port "$pg1_port" --email reader@example.com --transactions "$lines" --years 5 | tail -n 1)
  pg1_write=$("$seed" --port "$pg1_port" --email writer@example.com --transactions 0 | tail -n 1)
  pg3_read=$("$seed" --port "${pg3_ports%%,*}" --email reader@example.com --transactions "$lines" --years 5 | tail -n 1)
  pg3_write=$("$seed" --port "${pg3_ports%%,*}" --email writer@example.com --transactions 0 | tail -n 1)
fi

results=()
for conns in 16 256; do
  results+=("$(run health "$conns" health.lua "" "$main_port")")
  results+=("$(run get_transactions "$conns" get_transactions.lua "$read_token" "$main_port")")
  if [ "$conns" = 256 ]; then
    [ -n "$baseline" ] && results+=("$(run post_baseline "$conns" post_transactions.lua "$baseline_token" "$baseline_port")")
    results+=("$(run post_one_by_one "$conns" post_transactions.lua "$alone_token" "$alone_port")")
  fi
  results+=("$(run post_transactions "$conns" post_transactions.lua "$write_token" "$main_port")")
  if [ "$conns" = 256 ] && [ "$postgres" = 1 ]; then
    results+=("$(run get_pg_1 "$conns" get_transactions.lua "$pg1_read" "$pg1_port")")
    results+=("$(run post_pg_1 "$conns" post_transactions.lua "$pg1_write" "$pg1_port")")
    # 256 over three wrk threads is 85 each: 258 keeps every server at 86 and the total at 256 or more.
    results+=("$(run health_pg_3 258 health.lua "" "$pg3_ports")")
    results+=("$(run get_pg_3 258 get_transactions.lua "$pg3_read" "$pg3_ports")")
    results+=("$(run post_pg_3 258 post_transactions.lua "$pg3_write" "$pg3_ports")")
  fi
done

printf '\n%-18s %5s %10s %9s %9s %7s %8s\n' endpoint conns req/s p99_ms requests errors ratio
# Rows of the 256-connection group include the three-server ones (258 connections).
for conns in 16 256; do
  health_rps=
  for line in "${results[@]}"; do
    set -- $line
    group=$2
    [ "$group" = 258 ] && group=256
    [ "$group" = "$conns" ] || continue
    rps=${4#rps=}; p99=${5#p99_ms=}; reqs=${6#requests=}; errs=${7#errors=}
    [ "$1" = health ] && health_rps=$rps
    ratio=$(awk -v a="$rps" -v b="$health_rps" 'BEGIN { printf "%.4f", a / b }')
    printf '%-18s %5s %10s %9s %9s %7s %8s\n' "$1" "$conns" "$rps" "$p99" "$reqs" "$errs" "$ratio"
  done
done

# Grouped commits against one commit per write, on the same binary, in this run.
alone_rps= grouped_rps=
for line in "${results[@]}"; do
  set -- $line
  [ "$2" = 256 ] || continue
  [ "$1" = post_one_by_one ] && alone_rps=${4#rps=}
  [ "$1" = post_transactions ] && grouped_rps=${4#rps=}
done
awk -v a="$grouped_rps" -v b="$alone_rps" \
  'BEGIN { printf "\nPOST, 256 connections: grouped commits %.1f req/s = %.2f x one commit per write (%.1f req/s)\n", a, a / b, b }'
