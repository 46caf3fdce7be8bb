#!/usr/bin/env bash
# The upload engine against curl on loopback in the same run:
#   1. one large file (2 GiB): the engine's upload in parts against one curl POST of the file
#   2. 500 files of 2 MiB: the engine's single uploads, 16 at once as the upload queue starts
#      them, against curl --parallel --parallel-max 16
# Both send to nginx as the object store, whose addresses the test service's upload calls hand
# out to both sides (the service itself stores the bodies it takes in one process, which
# makes it the ceiling of either side). Both clocks hold the same work: an upload session per
# file (curl --parallel asks for them, then sends the files) and the sends; the engine's also
# holds its completion call per file (or its start, part addresses and finish). The rounds
# alternate between the two sides; the medians are printed, with the load average.
# Prints each throughput, the ratio, and the engine's peak memory beside its bound (part size
# times the slots in flight).
# Usage: bench/upload-engine/run.sh BUILD_DIR
#        (FL_BENCH_LARGE_MIB, FL_BENCH_SMALL_FILES, FL_BENCH_ROUNDS: 3)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/figure.sh"
driver="$build/bench/upload-engine/upload_engine_bench"
large_mib=${FL_BENCH_LARGE_MIB:-2048}
small_files=${FL_BENCH_SMALL_FILES:-500}
rounds=${FL_BENCH_ROUNDS:-3}
concurrency=16

work=$(mktemp -d)
tmp=$work
. "$root/bench/lib/object_store.sh" >/dev/null
port=$https
# FL_BENCH_KEEP_LOG=path keeps the service log for a look after the run.
[ -n "${FL_BENCH_KEEP_LOG:-}" ] && trap 'cp "$work/service.log" "$FL_BENCH_KEEP_LOG" 2>/dev/null; cleanup' EXIT

echo "making ${large_mib} MiB and ${small_files} x 2 MiB of test files"
head -c "$((large_mib << 20))" /dev/urandom >"$tmp/large.bin"
mkdir "$tmp/small"
head -c "$((small_files * 2 << 20))" /dev/urandom | split -b 2M -a 4 - "$tmp/small/f-"
# Every timed run starts with nothing left to write back: otherwise whichever runs first pays
# for flushing the test files (and the previous run's objects) to disk.
settle() { sync; }

# Upload sessions for curl, one URL per file, and the turn of their answers into uploads.
session_requests() { python3 "$here/../lib/curl_upload_config.py" sessions "$port" "$ca" "$work/sessions" "$@"; }
uploads_from_sessions() { python3 "$here/../lib/curl_upload_config.py" uploads "$ca" "$work/sessions" "$@"; }
prepare_sessions() {  # credential files...
  rm -rf "$work/sessions" && mkdir "$work/sessions"
  session_requests "$1" "$tmp/sessions.cfg" "${@:2}"
}
ask_sessions() { curl --no-progress-meter --parallel --parallel-max "$concurrency" -K "$tmp/sessions.cfg"; }

now() { date +%s.%N; }
rate() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / float(sys.argv[2]) / 1e6:.1f}")' "$1" "$2"; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }

large_bytes=$((large_mib << 20))
small_bytes=$((small_files * 2 << 20))
median() { python3 -c 'import statistics,sys; print(statistics.median(float(v) for v in sys.argv[1:]))' "$@"; }

# Rounds that alternate between the two sides, both sending to nginx: the engine's upload
# sessions go through route (uploads_to_store or large_uploads_to_store), curl's single POSTs
# through uploads_to_store. Leaves ours_times, curl_times, peak_kib and load_before set.
# curl's clock runs while it asks for the sessions and while it sends, not while this script
# writes its configs.
alternate() {  # route, the engine's file or folder, files...
  local route=$1 target=$2 round
  shift 2
  ours_times=()
  curl_times=()
  peak_kib=0
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for round in $(seq "$rounds"); do
    ours_credential="bench-ours-$round-$(basename "$target")-$$"
    curl_credential="bench-curl-$round-$(basename "$target")-$$"
    "$route" "$ours_credential"
    uploads_to_store "$curl_credential"
    # Who goes first changes every round: what one side's run leaves behind (the store's
    # temporary bodies, the page cache) then weighs on both alike.
    if [ $((round % 2)) -eq 1 ]; then ours_side "$target"; curl_side "$@"; else curl_side "$@"; ours_side "$target"; fi
  done
}
ours_side() {  # the engine's file or folder
  settle
  ours=$("$driver" "$state" "$1" "$concurrency" "$ours_credential")
  ours_times+=("$(field "$ours" seconds)")
  peak_kib=$(python3 -c 'import sys; print(max(int(sys.argv[1]), int(sys.argv[2])))' "$peak_kib" "$(field "$ours" peakRssKiB)")
}
curl_side() {  # files...
  local start asked start_sends
  prepare_sessions "$curl_credential" "$@"
  settle
  start=$(now)
  ask_sessions
  asked=$(now)
  uploads_from_sessions "$tmp/curl.cfg" "$@"
  start_sends=$(now)
  curl --no-progress-meter --parallel --parallel-max "$concurrency" -K "$tmp/curl.cfg"
  curl_times+=("$(python3 -c "print($(now) - $start_sends + $asked - $start)")")
}
show() {  # label, bytes, peer name
  figure "$1" MB/s "$(rate "$2" "$(median "${ours_times[@]}")")" "$3" "$(rate "$2" "$(median "${curl_times[@]}")")" higher
  echo "  medians of $rounds rounds; seconds ours ${ours_times[*]}, curl ${curl_times[*]}"
  echo "  load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
}

# 1. The large file. The test service stores it first, untimed, to show that the engine's parts
# make up the file; nginx does not keep them.
ours=$("$driver" "$state" "$tmp/large.bin" 1 "bench-large-$$")
owner=$(printf '%s' "bench-large-$$" | sha1sum | cut -c1-12)
stored=$(curl -sS --cacert "$ca" -H "Authorization: t" \
  "https://f000.objects.localhost:$port/file/bucket/$owner/Storage/bench/large.bin" | sha256sum | cut -d' ' -f1)
[ "$stored" = "$(sha256sum <"$tmp/large.bin" | cut -d' ' -f1)" ] || { echo "the stored object differs from the file" >&2; exit 1; }
alternate large_uploads_to_store "$tmp/large.bin" "$tmp/large.bin"
part_mib=$(python3 -c 'import sys; s=int(sys.argv[1]); p=max(-(-s//10000), min(max(-(-s//8), 8<<20), 100<<20)); print(p>>20)' "$large_bytes")
show "upload engine, one ${large_mib} MiB file, nginx as the store" "$large_bytes" "curl, one POST"
slots=$(field "$ours" slots)
echo "  engine peak memory $((peak_kib / 1024)) MiB; bound ${part_mib} MiB x $slots slots = $((part_mib * slots)) MiB"

# 2. The small files.
alternate uploads_to_store "$tmp/small" "$tmp"/small/f-*
show "upload engine, ${small_files} files of 2 MiB, nginx as the store" "$small_bytes" "curl --parallel"
echo "  engine peak memory $((peak_kib / 1024)) MiB"
