#!/usr/bin/env bash
# The bridge transport against nginx on loopback, in the same run:
#   1. wrk on GET /v1/anchor, a new connection per request, 64 connections: requests/s, p99,
#      medians of alternating rounds
#   2. memory per idle connection with 1,000 idle connections open
#   3. a 64 KiB head fed one byte at a time: instructions (callgrind), ours against a reader
#      that searches again from the start after every read
# Usage: bench/bridge/run.sh BUILD_DIR   (FL_BENCH_THREADS, FL_BENCH_SECONDS a round, FL_BENCH_ROUNDS)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
server="$build/bench/bridge/bridge_bench_server"
feeder="$build/bench/bridge/bridge_head_feed"
# The bridge serves one extension from a small pool; 1 thread is its usual run, 4 shows how
# its per-thread accept loops scale against nginx's separate worker processes.
thread_counts=${FL_BENCH_THREADS:-"1 4"}
seconds=${FL_BENCH_SECONDS:-4}
rounds=${FL_BENCH_ROUNDS:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/figure.sh"

tmp=$(mktemp -d)
chmod 755 "$tmp"
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"
nginx_pid=""
server_pid=""
cleanup() {
  stop_servers
  rm -rf "$tmp"
}
trap cleanup EXIT

token=$(openssl rand -hex 32)

start_servers() {  # threads
  local threads=$1
  stop_servers
  rm -f "$tmp/in" "$tmp/port"
  # Our bridge: runs until its standard input closes.
  mkfifo "$tmp/in"
  FL_BRIDGE_TOKEN="$token" "$server" "$threads" <"$tmp/in" >"$tmp/port" &
  server_pid=$!
  exec 3>"$tmp/in"
  for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
  port=$(head -1 "$tmp/port")

  # nginx with the same number of workers, serving the same JSON as a static file.
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$tmp/www/v1" "$tmp/nginx"
  printf '{"anchor":1}' >"$tmp/www/v1/anchor"
  chmod -R a+rX "$tmp/www"
  user_line=""
  [ "$(id -u)" = 0 ] && user_line="user root;"
  cat >"$tmp/nginx.conf" <<CONF
$user_line
worker_processes $threads;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    location / { root $tmp/www; default_type application/json; }
  }
}
CONF
  nginx -c "$tmp/nginx.conf" -p "$tmp/nginx" &
  nginx_pid=$!
  for _ in $(seq 100); do curl -fs "http://127.0.0.1:$nginx_port/v1/anchor" >/dev/null && break; sleep 0.05; done

  curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/v1/anchor" >/dev/null
}
stop_servers() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  [ -n "$nginx_pid" ] && { kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; }
  server_pid=""
  nginx_pid=""
}

# wrk prints "Requests/sec: N" and a latency line "99% 1.23ms".
run_wrk() {
  wrk -t 4 -c 64 -d "${seconds}s" --latency -H "Connection: close" -H "Authorization: Bearer $token" "$1" >"$tmp/wrk.out"
  local rps p99
  rps=$(awk '/Requests\/sec:/ {print $2}' "$tmp/wrk.out")
  p99=$(awk '$1 == "99%" {print $2}' "$tmp/wrk.out" | python3 -c '
import sys, re
v = sys.stdin.read().strip()
m = re.match(r"([0-9.]+)(us|ms|s)", v)
n, u = float(m.group(1)), m.group(2)
print(n / 1000 if u == "us" else n * 1000 if u == "s" else n)')
  local errors
  errors=$(awk '/Non-2xx|Socket errors/' "$tmp/wrk.out")
  [ -n "$errors" ] && echo "  wrk: $errors" >&2
  echo "$rps $p99"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Rounds alternate between the two servers, and each figure is the median of its rounds: on a
# shared machine one run of each says more about the machine's moment than about the servers.
bench_wrk() {  # threads
  local rps p99 round
  : >"$tmp/ours.wrk"
  : >"$tmp/peer.wrk"
  for round in $(seq "$rounds"); do
    read -r rps p99 < <(run_wrk "http://127.0.0.1:$port/v1/anchor")
    echo "$rps $p99" >>"$tmp/ours.wrk"
    read -r rps p99 < <(run_wrk "http://127.0.0.1:$nginx_port/v1/anchor")
    echo "$rps $p99" >>"$tmp/peer.wrk"
  done
  local what="wrk /v1/anchor, new connection each, 64 connections, $1 thread(s)"
  figure "$what: requests/s" req/s "$(awk '{ print $1 }' "$tmp/ours.wrk" | median)" \
    "nginx" "$(awk '{ print $1 }' "$tmp/peer.wrk" | median)" higher
  figure "$what: p99" ms "$(awk '{ print $2 }' "$tmp/ours.wrk" | median)" \
    "nginx" "$(awk '{ print $2 }' "$tmp/peer.wrk" | median)" lower
  printf '  p99 of each round (ms), ours: %s; nginx: %s\n' "$(awk '{ print $2 }' "$tmp/ours.wrk" | tr '\n' ' ')" \
    "$(awk '{ print $2 }' "$tmp/peer.wrk" | tr '\n' ' ')"
}

# Idle connections: resident memory before and after 1,000 connections that send nothing.
rss_kib() {  # sum of VmRSS over the given pids
  local total=0 pid
  for pid in "$@"; do total=$((total + $(awk '/VmRSS/ {print $2}' "/proc/$pid/status"))); done
  echo "$total"
}
nginx_pids() { pgrep -P "$nginx_pid" | tr '\n' ' '; echo "$nginx_pid"; }
idle_cost() {  # port, pids...
  local target=$1; shift
  python3 "$here/idle_connections.py" "$target" 1000 "$tmp/idle.ready" &
  local holder=$!
  local before
  before=$(rss_kib "$@")
  for _ in $(seq 200); do [ -e "$tmp/idle.ready" ] && break; sleep 0.05; done
  sleep 0.5
  local after
  after=$(rss_kib "$@")
  kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null || true
  rm -f "$tmp/idle.ready"
  python3 -c "print(f'{max(0, $after - $before) * 1024 / 1000:.0f}')"
}
for threads in $thread_counts; do
  start_servers "$threads"
  bench_wrk "$threads"
done
# Each server has served wrk already, so pools and buffers a first connection grows are there.
our_idle=$(idle_cost "$port" "$server_pid")
# shellcheck disable=SC2046
peer_idle=$(idle_cost "$nginx_port" $(nginx_pids))
figure "memory per idle connection, 1,000 open" B "$our_idle" nginx "$peer_idle" lower

# A 64 KiB head one byte at a time.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected :/ {print $4}'
}
half=$(instructions "$feeder" 32768)
full=$(instructions "$feeder" 65536)
rescan=$(instructions "$feeder" 65536 rescan)
figure "64 KiB head, one byte per read: instructions (callgrind)" instr "$full" "rescanning reader" "$rescan" lower
printf '  reader at 32 KiB %s, at 64 KiB %s: growth %.2fx for 2x the bytes (linear)\n' "$half" "$full" \
  "$(python3 -c "print($full / $half)")"
started=$(date +%s.%N)
python3 "$here/trickle_head.py" "$port" "$token" 65536
printf '  over the socket: 65,536 one-byte writes answered in %.2f s\n' \
  "$(python3 -c "print($(date +%s.%N) - $started)")"
