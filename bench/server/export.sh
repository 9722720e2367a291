#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The server's resident memory and time while it sends all the data of a large account
# (GET /api/export/all), on SQLite and on a throwaway PostgreSQL cluster, on loopback. Builds
# nothing.
#   bench/server/export.sh <mivelo-server> <mivelo_export_bench> [lines, default 500000]
# Environment: POSTGRES (1: also on PostgreSQL; 0: SQLite alone), PG_BIN
# (/usr/lib/postgresql/15/bin).
set -euo pipefail
server=${1:?path of mivelo-server}
bench=${2:?path of mivelo_export_bench}
lines=${3:-500000}
pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
postgres=${POSTGRES:-1}
[ -x "$pg_bin/initdb" ] || postgres=0

work=$(mktemp -d)
pg_running=0
as_owner=()
cleanup() {
  if [ "$pg_running" = 1 ]; then
    "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== SQLite"
"$bench" --server "$server" --lines "$lines" --database "$work/bench.sqlite3"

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
    -o "-k $work/pg -c listen_addresses=" start >/dev/null
  "${as_owner[@]}" "$pg_bin/createdb" -h "$work/pg" -U mivelo export
  echo "== PostgreSQL"
  "$bench" --server "$server" --lines "$lines" --database "postgresql://mivelo@/export?host=$work/pg"
fi
