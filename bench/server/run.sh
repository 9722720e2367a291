#!/usr/bin/env bash
# Load figures of mivelo-server on loopback. Builds nothing.
#   bench/server/run.sh <mivelo-server> <mivelo_server_seed> [seconds per run, default 10]
# Environment: IO_THREADS (2), WORKERS (4), LINES (10000).
set -euo pipefail
server=${1:?path of mivelo-server}
seed=${2:?path of mivelo_server_seed}
duration=${3:-10}
io_threads=${IO_THREADS:-2}
workers=${WORKERS:-4}
lines=${LINES:-10000}
export MIVELO_BENCH_DIR
MIVELO_BENCH_DIR=$(cd "$(dirname "$0")" && pwd)

data=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT

"$server" --listen 127.0.0.1:0 --port-file "$data/port" --data-dir "$data" --log-level warn \
  --io-threads "$io_threads" --workers "$workers" --password-hash-cost minimum \
  --throttle-per-address 1000000 --max-connections 4096 > "$data/server.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [ -s "$data/port" ] && break; sleep 0.1; done
port=$(cat "$data/port")
base="http://127.0.0.1:$port"
echo "server: $io_threads I/O thread(s), $workers worker(s), port $port"

echo "seeding $lines transactions..."
read_token=$("$seed" --port "$port" --email reader@example.com --transactions "$lines" --years 5 | tail -n 1)
write_token=$("$seed" --port "$port" --email writer@example.com --transactions 0 | tail -n 1)

run() { # name connections script token
  local out
  out=$(MIVELO_TOKEN="$4" wrk -t2 -c"$2" -d"${duration}s" --timeout 10s -s "$MIVELO_BENCH_DIR/$3" "$base" | grep '^RESULT')
  echo "$1 $2 $out"
}

results=()
for conns in 16 256; do
  results+=("$(run health "$conns" health.lua "")")
  results+=("$(run get_transactions "$conns" get_transactions.lua "$read_token")")
  results+=("$(run post_transactions "$conns" post_transactions.lua "$write_token")")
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
