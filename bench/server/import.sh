#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Time of a statement import through the API, on SQLite and on a throwaway PostgreSQL cluster, on
# loopback. Builds nothing.
#   bench/server/import.sh <mivelo-server> <mivelo_import_http_bench> [lines, default 50000]
# Environment: CORES (0,1: the CPUs the server and the database run on, through taskset; empty:
# all), POSTGRES (1: also on PostgreSQL; 0: SQLite alone), PG_BIN (/usr/lib/postgresql/15/bin).
set -euo pipefail
server=${1:?path of mivelo-server}
bench=${2:?path of mivelo_import_http_bench}
lines=${3:-50000}
cores=${CORES-0,1}
pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
postgres=${POSTGRES:-1}
[ -x "$pg_bin/initdb" ] || postgres=0

pin=()
if [ -n "$cores" ] && command -v taskset >/dev/null; then pin=(taskset -c "$cores"); fi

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

# start NAME [extra server options...]: a server on a free loopback port; sets $port.
start() {
  local name=$1
  shift
  local data="$work/$name"
  mkdir -p "$data"
  "${pin[@]}" "$server" --listen 127.0.0.1:0 --port-file "$data/port" --data-dir "$data" \
    --log-level warn --password-hash-cost minimum --throttle-per-address 1000000 "$@" \
    > "$data/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$data/port" ] && break; sleep 0.1; done
  port=$(cat "$data/port")
}

echo "server on CPUs ${cores:-all}, $lines lines per statement"
start sqlite
for format in csv ofx; do
  echo "== SQLite, $format"
  "$bench" --port "$port" --email "$format@example.com" --lines "$lines" --format "$format"
done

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
  "${as_owner[@]}" "${pin[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-k $work/pg -c listen_addresses=" start >/dev/null
  "${as_owner[@]}" "$pg_bin/createdb" -h "$work/pg" -U mivelo imports
  start pg --database "postgresql://mivelo@/imports?host=$work/pg"
  for format in csv ofx; do
    echo "== PostgreSQL, $format"
    "$bench" --port "$port" --email "$format@example.com" --lines "$lines" --format "$format"
  done
fi
