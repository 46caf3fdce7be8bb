#!/usr/bin/env bash
# A 1 GiB upload and download through upload_local_file / download_remote_file against the
# test service on loopback, each beside curl doing the same transfer in the same run:
# throughput and its ratio to curl's, and our peak memory for a small and the large file
# (flat: the file streams, it is never held whole).
# Usage: bench/transfers/run.sh BUILD_DIR      (FL_BENCH_MIB sets the large size, 1024)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/figure.sh"
bench="$build/bench/transfers/transfer_bench"
ca="$build/testkit/ca/ca.pem"
large_mib=${FL_BENCH_MIB:-1024}
small_mib=16

tmp=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && { kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$(dirname "$ca")"
node "$here/../../testkit/service/server.mjs" --ca "$ca" --lifetime 1800 >"$tmp/ports" 2>"$tmp/service.log" &
service_pid=$!
for _ in $(seq 200); do [ -s "$tmp/ports" ] && break; sleep 0.05; done
port=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["https"])' "$tmp/ports")
base="https://storage.ferrylane.localhost:$port/api/v2/user"
key="bench-$(openssl rand -hex 6)"

head -c $((small_mib << 20)) /dev/urandom >"$tmp/small.bin"
head -c $((large_mib << 20)) /dev/urandom >"$tmp/large.bin"

field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
now() { date +%s.%N; }
rate() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / float(sys.argv[2]) / 1048576:.1f}")' "$1" "$2"; }

ours() {  # mode file url -> json
  "$bench" "$1" "$2" "$3" "$key"
}

upload_url() { echo "$base/files/upload?path=%2F$1&mkdir_parents=true"; }
download_url() { echo "$base/files?path=%2F$1"; }

bytes=$((large_mib << 20))

# Warm-up, and the small run for the memory comparison.
small_up=$(ours upload "$tmp/small.bin" "$(upload_url small.bin)")
small_down=$(ours download "$tmp/small-back.bin" "$(download_url small.bin)")

# Each transfer twice, curl and ours taking turns; the faster of each pair counts.
timed() { local start; start=$(now); "$@"; python3 -c "print($(now) - $start)"; }
best() { python3 -c 'import sys; print(min(float(x) for x in sys.argv[1:]))' "$@"; }
curl_upload() {
  curl -sS --fail --cacert "$ca" -X POST -H "X-SFTPGO-API-KEY: $key" -H "Content-Type: application/octet-stream" \
    -T "$tmp/large.bin" "$(upload_url curl.bin)" -o /dev/null
}
curl_download() { curl -sS --fail --cacert "$ca" -H "X-SFTPGO-API-KEY: $key" -o "$tmp/curl-back.bin" "$(download_url curl.bin)"; }

curl_up_1=$(timed curl_upload)
large_up=$(ours upload "$tmp/large.bin" "$(upload_url ours.bin)")
our_up_1=$(field "$large_up" seconds)
large_up_2=$(ours upload "$tmp/large.bin" "$(upload_url ours.bin)")
curl_up_2=$(timed curl_upload)
curl_up=$(best "$curl_up_1" "$curl_up_2")
our_up=$(best "$our_up_1" "$(field "$large_up_2" seconds)")

curl_down_1=$(timed curl_download)
large_down=$(ours download "$tmp/ours-back.bin" "$(download_url ours.bin)")
our_down_1=$(field "$large_down" seconds)
large_down_2=$(ours download "$tmp/ours-back.bin" "$(download_url ours.bin)")
curl_down_2=$(timed curl_download)
curl_down=$(best "$curl_down_1" "$curl_down_2")
our_down=$(best "$our_down_1" "$(field "$large_down_2" seconds)")

cmp -s "$tmp/large.bin" "$tmp/ours-back.bin" || { echo "downloaded file differs" >&2; exit 1; }
[ "$(field "$large_up" boardDone)" = "$bytes" ] || { echo "upload board row did not reach the size" >&2; exit 1; }
[ "$(field "$large_down" boardDone)" = "$bytes" ] || { echo "download board row did not reach the size" >&2; exit 1; }

figure "upload_local_file, ${large_mib} MiB" MiB/s "$(rate $bytes "$our_up")" curl "$(rate $bytes "$curl_up")" higher
figure "download_remote_file, ${large_mib} MiB" MiB/s "$(rate $bytes "$our_down")" curl "$(rate $bytes "$curl_down")" higher
printf 'board row seen part way (looks every 50 ms): upload %s, download %s\n' \
  "$(field "$large_up" boardMoving)" "$(field "$large_down" boardMoving)"
printf 'peak memory (KiB), %s MiB / %s MiB file: upload %s / %s, download %s / %s\n' "$small_mib" "$large_mib" \
  "$(field "$small_up" peakRssKiB)" "$(field "$large_up" peakRssKiB)" \
  "$(field "$small_down" peakRssKiB)" "$(field "$large_down" peakRssKiB)"
