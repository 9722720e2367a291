#!/usr/bin/env bash
# Load figures of mivelo-server on loopback. Builds nothing.
#   bench/server/run.sh <mivelo-server> <mivelo_server_seed> [seconds per run, default 10]
# Environment: IO_THREADS (2), WORKERS (server default), LINES (10000), WRITE_BATCH (server default),
# BASELINE_SERVER (another mivelo-server binary, e.g. an older build, whose POST figure is added).
set -euo pipefail
server=${1:?path of mivelo-server}
seed=${2:?path of mivelo_server_seed}
duration=${3:-10}
io_threads=${IO_THREADS:-2}
lines=${LINES:-10000}
baseline=${BASELINE_SERVER:-}
export MIVELO_BENCH_DIR
MIVELO_BENCH_DIR=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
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

run() { # name connections script token port
  local out
  out=$(MIVELO_TOKEN="$4" wrk -t2 -c"$2" -d"${duration}s" --timeout 10s -s "$MIVELO_BENCH_DIR/$3" \
    "http://127.0.0.1:$5" | grep '^RESULT')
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

results=()
for conns in 16 256; do
  results+=("$(run health "$conns" health.lua "" "$main_port")")
  results+=("$(run get_transactions "$conns" get_transactions.lua "$read_token" "$main_port")")
  if [ "$conns" = 256 ]; then
    [ -n "$baseline" ] && results+=("$(run post_baseline "$conns" post_transactions.lua "$baseline_token" "$baseline_port")")
    results+=("$(run post_one_by_one "$conns" post_transactions.lua "$alone_token" "$alone_port")")
  fi
  results+=("$(run post_transactions "$conns" post_transactions.lua "$write_token" "$main_port")")
done

printf '\n%-18s %5s %10s %9s %9s %7s %8s\n' endpoint conns req/s p99_ms requests errors ratio
for conns in 16 256; do
  health_rps=
  for line in "${results[@]}"; do
    set -- $line
    [ "$2" = "$conns" ] || continue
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
