#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What list tags, gzip and the kept lists save on GET /api/transactions for a user of 10,000 lines:
# requests per second and bytes on the wire per reply, each mode against /api/health in the same
# run. Builds nothing.
#   bench/server/cache.sh <mivelo-server> <mivelo_server_seed> [seconds per run, default 10]
# Environment: IO_THREADS (2), LINES (10000), CONNECTIONS ("16 256").
set -euo pipefail
server=${1:?path of mivelo-server}
seed=${2:?path of mivelo_server_seed}
duration=${3:-10}
io_threads=${IO_THREADS:-2}
lines=${LINES:-10000}
connections=${CONNECTIONS:-16 256}
export MIVELO_BENCH_DIR
MIVELO_BENCH_DIR=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Two servers on ONE database file: one keeping no list in memory (--list-cache-mib 0), one
# keeping them (the default). start NAME [options...] sets $port.
start() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$server" --listen 127.0.0.1:0 --port-file "$work/$name/port" --data-dir "$work/$name" \
    --database "$work/mivelo.sqlite3" --log-level warn --io-threads "$io_threads" \
    --password-hash-cost minimum --throttle-per-address 1000000 --max-connections 4096 "$@" \
    > "$work/$name/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$name/port" ] && break; sleep 0.1; done
  port=$(cat "$work/$name/port")
}
start uncached --list-cache-mib 0
uncached_port=$port
start cached
cached_port=$port
echo "seeding $lines transactions..."
token=$("$seed" --port "$uncached_port" --email reader@example.com --transactions "$lines" --years 5 | tail -n 1)
tag=$(curl -s -D - -o /dev/null -H "Authorization: Bearer $token" "http://127.0.0.1:$uncached_port/api/transactions" |
  tr -d '\r' | awk -F': ' 'tolower($1) == "etag" { print $2 }')
[ -n "$tag" ] || { echo "no ETag on the list reply" >&2; exit 1; }

# run NAME CONNECTIONS PORT SCRIPT [VAR=value...]
run() {
  local name=$1 conns=$2 port=$3 script=$4
  shift 4
  local out
  sleep 2  # the requests still queued from the run before drain first
  out=$(env MIVELO_TOKEN="$token" "$@" wrk -t2 -c"$conns" -d"${duration}s" --timeout 10s \
    -s "$MIVELO_BENCH_DIR/$script" "http://127.0.0.1:$port" | grep -E '^(RESULT|BYTES)' | tr '\n' ' ')
  echo "$name $conns $out"
}

results=()
for conns in $connections; do
  results+=("$(run health "$conns" "$cached_port" health.lua)")
  results+=("$(run before "$conns" "$uncached_port" get_list.lua)")
  results+=("$(run not_modified "$conns" "$uncached_port" get_list.lua MIVELO_IF_NONE_MATCH="$tag")")
  results+=("$(run gzip "$conns" "$uncached_port" get_list.lua MIVELO_ACCEPT_ENCODING=gzip)")
  results+=("$(run kept "$conns" "$cached_port" get_list.lua)")
  results+=("$(run kept_gzip "$conns" "$cached_port" get_list.lua MIVELO_ACCEPT_ENCODING=gzip)")
done

printf '\n%-14s %5s %10s %9s %9s %7s %12s %8s %9s\n' mode conns req/s p99_ms requests errors bytes/reply ratio x_before
for conns in $connections; do
  health_rps= before_rps=
  for line in "${results[@]}"; do
    set -- $line
    [ "$2" = "$conns" ] || continue
    rps=${4#rps=}; p99=${5#p99_ms=}; reqs=${6#requests=}; errs=${7#errors=}; bytes=${9:-}; bytes=${bytes#per_reply=}
    [ "$1" = health ] && health_rps=$rps
    [ "$1" = before ] && before_rps=$rps
    ratio=$(awk -v a="$rps" -v b="$health_rps" 'BEGIN { printf "%.4f", a / b }')
    times=$(awk -v a="$rps" -v b="${before_rps:-0}" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }')
    printf '%-14s %5s %10s %9s %9s %7s %12s %8s %9s\n' "$1" "$conns" "$rps" "$p99" "$reqs" "$errs" "${bytes:-?}" "$ratio" "$times"
  done
done
