#!/usr/bin/env bash
# The local caption watch sending 200 photos copied into its folder (3 MB JPEGs sent unchanged,
# 24 MP JPEGs and PNGs re-encoded) until the test service holds every scan, beside ImageMagick
# and curl doing the same two at a time, in the same run; the figure is photos per second.
# Then one 80 MB JPEG: the time and peak memory (host and browser) of its scan, beside the
# same peer's time and peak memory for that photo. Ours runs in Chromium over the loopback host.
#   run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/lib/figure.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/lib/test_service.sh"
trap 'stop_test_service; rm -rf "$work"' EXIT
export FL_TEST_SERVICE=$state FL_BUILD_DIR=$build
host="$build/testkit/e2e/loopback_host"
chromium=$(command -v chromium)

# Camera-like photos: smooth noise, so that each file is the size of a real one.
photo() { # width height output
  vips gaussnoise "$work/n.v" "$1" "$2" --mean 128 --sigma 30
  vips gaussblur "$work/n.v" "$work/b.v" 0.8
  vips cast "$work/b.v" "$work/c.v" uchar
  vips bandjoin "$work/c.v $work/c.v $work/c.v" "$work/rgb.v"
  vips copy "$work/rgb.v" "$3"
}
photo 3000 2000 "$work/small.jpg[Q=95]"
photo 6000 4000 "$work/large.jpg[Q=92]"
photo 3000 2000 "$work/shot.png"
set200="$work/set"
mkdir -p "$set200"
for i in $(seq -w 1 140); do cp "$work/small.jpg" "$set200/small-$i.jpg"; done
for i in $(seq -w 1 40); do cp "$work/large.jpg" "$set200/large-$i.jpg"; done
for i in $(seq -w 1 20); do cp "$work/shot.png" "$set200/shot-$i.png"; done

# What "ours" measures: the built interface in Debian's Chromium calling the real back end
# through the test-only loopback host (its calls over one WebSocket per page), not the desktop window's own
# message channel.
echo "# ours: web interface in Chromium, back end through the loopback host's WebSocket; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The driver's last line is its result; lines before it are the page's own messages.
ours_json=$(node "$root/bench/local-caption/bench.mjs" "$host" "$chromium" "$set200" "$work/ours" | tail -n1)
token=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["session"]["accessToken"])' "$ours_json")
ours_s=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["seconds"])' "$ours_json")
start=$(date +%s%N)
"$root/bench/local-caption/peer.sh" "$set200" "$work/peer-work" "$https" "$ca" "$token"
peer_s=$(awk -v ns="$(( $(date +%s%N) - start ))" 'BEGIN { printf "%.3f", ns / 1e9 }')
rate() { awk -v n=200 -v s="$1" 'BEGIN { printf "%.3f", n / s }'; }
figure "200 photos copied into the watched folder until all are scanned" "photos/s" "$(rate "$ours_s")" \
  "ImageMagick + curl, 2 at a time" "$(rate "$peer_s")" higher

# One photo of nearly 80 MB (the watch takes at most 83,886,080 bytes).
one="$work/one"
mkdir -p "$one"
vips gaussnoise "$work/bn.v" 9400 6300 --mean 128 --sigma 40
vips cast "$work/bn.v" "$work/bc.v" uchar
vips bandjoin "$work/bc.v $work/bc.v $work/bc.v" "$work/brgb.v"
vips copy "$work/brgb.v" "$one/huge.jpg[Q=100]"
size=$(stat -c %s "$one/huge.jpg")
(( size <= 83886080 )) || { echo "the large photo came out at $size bytes, above the limit" >&2; exit 1; }
big_json=$(node "$root/bench/local-caption/bench.mjs" "$host" "$chromium" "$one" "$work/ours-big" | tail -n1)
read -r big_s big_mb base_mb < <(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); print(r["seconds"], r["peakMb"], r["baselineMb"])' "$big_json")
start=$(date +%s%N)
/usr/bin/time -f %M -o "$work/peer-rss" "$root/bench/local-caption/peer.sh" "$one" "$work/peer-big" "$https" "$ca" "$token"
peer_big_s=$(awk -v ns="$(( $(date +%s%N) - start ))" 'BEGIN { printf "%.3f", ns / 1e9 }')
peer_big_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/peer-rss")
what="one $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1048576 }') MB JPEG scanned"
figure "$what: time" s "$big_s" "ImageMagick + curl" "$peer_big_s" lower
figure "$what: peak memory (ours: host and browser, $(printf %.0f "$base_mb") MB before)" MB "$big_mb" "ImageMagick + curl" "$peer_big_mb" lower
