#!/usr/bin/env bash
# Staged Finder uploads against curl, both uploading to the local test service on loopback in
# the same run: 500 files of 2 MiB hard-linked into the staging folder and enqueued at once,
# run by the upload job queue until every one is stored, against curl --parallel with
# --parallel-max set to the queue's slot count sending the same files to the object store's
# upload URLs; and a 2 GiB POST /v1/upload that the bridge receives into its temporary file,
# against nginx taking the same body (a WebDAV PUT) into its client-body file. Prints each
# throughput and the ratio (goals: at least 0.9 of curl's rate, at least nginx's rate).
# Usage: bench/finder-uploads/run.sh BUILD_DIR   (FL_BENCH_SMALL_FILES, FL_BENCH_LARGE_MIB)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/figure.sh"
root=$(cd "$here/../.." && pwd)
driver="$build/bench/finder-uploads/finder_uploads_bench"
small_files=${FL_BENCH_SMALL_FILES:-500}
large_mib=${FL_BENCH_LARGE_MIB:-2048}
bridge_server="$build/bench/bridge/bridge_bench_server"

work=$(mktemp -d)
tmp=$work
# The test service, and nginx, whose plain PUTs are the peer of the large body.
. "$root/bench/lib/object_store.sh" >/dev/null
port=$https

echo "making ${small_files} x 2 MiB of test files"
mkdir "$tmp/small" "$tmp/home"
head -c "$((small_files * 2 << 20))" /dev/urandom | split -b 2M -a 4 - "$tmp/small/f-"
small_bytes=$((small_files * 2 << 20))

now() { date +%s.%N; }
rate() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / float(sys.argv[2]) / 1e6:.1f}")' "$1" "$2"; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }

sync
ours=$("$driver" "$state" "$tmp/small" "$tmp/home" "bench-queue-$$")
ours_seconds=$(field "$ours" seconds)
slots=$(field "$ours" slots)

# One upload URL per file for curl, as the service hands them out (not timed).
mkdir "$tmp/sessions"
python3 "$root/bench/lib/curl_upload_config.py" sessions "$port" "$ca" "$tmp/sessions" "bench-curl-$$" \
  "$tmp/sessions.cfg" "$tmp"/small/f-*
curl --no-progress-meter --parallel --parallel-max "$slots" -K "$tmp/sessions.cfg"
python3 "$root/bench/lib/curl_upload_config.py" uploads "$ca" "$tmp/sessions" "$tmp/small.cfg" "$tmp"/small/f-*
sync
start=$(now)
curl --no-progress-meter --parallel --parallel-max "$slots" -K "$tmp/small.cfg"
curl_seconds=$(python3 -c "print($(now) - $start)")

figure "Finder upload queue, ${small_files} staged files of 2 MiB, ${slots} slots" MB/s \
  "$(rate "$small_bytes" "$ours_seconds")" "curl --parallel" "$(rate "$small_bytes" "$curl_seconds")" higher

# The large body: our bridge (it streams /v1/upload into a temporary file before routing; the
# bench router then answers without uploading) against nginx's PUT into its client-body file.
head -c "$((large_mib << 20))" /dev/urandom >"$tmp/large.bin"
large_bytes=$((large_mib << 20))
token=$(openssl rand -hex 32)
mkfifo "$tmp/in"
TMPDIR="$tmp" FL_BRIDGE_TOKEN="$token" "$bridge_server" 1 <"$tmp/in" >"$tmp/port" &
server_pid=$!
exec 3>"$tmp/in"
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
bridge_port=$(head -1 "$tmp/port")

sync
start=$(now)
# -T streams the file (--data-binary would read it into memory first); -X makes it a POST.
curl -sS -o /dev/null -X POST -T "$tmp/large.bin" -H "Authorization: Bearer $token" -H "Expect:" \
  "http://127.0.0.1:$bridge_port/v1/upload?path=/Storage/large.bin"
ours_seconds=$(python3 -c "print($(now) - $start)")
rm -f "$work/www/put/large.bin"
sync
start=$(now)
curl -sS -f -o /dev/null -T "$tmp/large.bin" -H "Expect:" -H "Authorization: $upload_token" "$plain_store/put/large.bin"
nginx_seconds=$(python3 -c "print($(now) - $start)")
[ "$(stat -c %s "$work/www/put/large.bin")" = "$large_bytes" ] || { echo "nginx did not store the whole body" >&2; exit 1; }
figure "${large_mib} MiB /v1/upload body" MB/s "$(rate "$large_bytes" "$ours_seconds")" nginx \
  "$(rate "$large_bytes" "$nginx_seconds")" higher
