#!/usr/bin/env bash
# A 500-photo folder of 24 MP JPEGs opened in the Viewer workspace of the main window (Debian's
# Chromium over the loopback host's real back end), the preview cache cold: time until every
# tile shows its preview. Beside it, in the same run, 4 parallel vipsthumbnail processes making
# the same 500 thumbnails. Then the same folder reopened, in the same window after another folder
# and in a fresh page with only the back end's disk cache warm, each beside the cold open.
# Goals: beat the peer; a warm reopen at least 10 times faster than the cold open.
# Both sides read the same files and make JPEGs of 560 pixels on the longer side at quality 90
# without metadata; ours also go to its disk cache and through the page to the screen.
# The two sides take turns, FL_BENCH_ROUNDS times (medians), so that a busy machine weighs on both.
# Usage: bench/viewer/run.sh BUILD_DIR   (FL_BENCH_PHOTOS, FL_BENCH_DISTINCT, FL_BENCH_ROUNDS)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/lib/figure.sh"
count=${FL_BENCH_PHOTOS:-500}
distinct=${FL_BENCH_DISTINCT:-10}
rounds=${FL_BENCH_ROUNDS:-3}
work=$(mktemp -d)
cleanup() {
  if declare -F stop_test_service >/dev/null; then stop_test_service; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/Shoot" "$work/home/Picks" "$work/peer" "$work/made"

# Camera-like 6000 × 4000 photos: smooth noise, so that each JPEG is the size of a real one. A
# few distinct pictures linked under 500 names: every name is its own cache entry and its own
# decode for both sides, without 5 GB of photos on disk.
for i in $(seq 1 "$distinct"); do
  vips gaussnoise "$work/n.v" 6000 4000 --mean $((90 + i * 5)) --sigma 30
  vips gaussblur "$work/n.v" "$work/b.v" 1.2
  vips cast "$work/b.v" "$work/c.v" uchar
  vips bandjoin "$work/c.v $work/c.v $work/c.v" "$work/rgb.v"
  vips copy "$work/rgb.v" "$work/made/photo-$i.jpg[Q=92]"
done
rm -f "$work"/*.v
for i in $(seq 1 "$count"); do
  ln "$work/made/photo-$(( (i - 1) % distinct + 1 )).jpg" "$work/home/Shoot/IMG_$(printf %04d "$i").jpg"
done

. "$root/bench/lib/test_service.sh"
median() { sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'; }

# The peer: the 560 px tile thumbnails, four processes over a quarter of the photos each.
peer_once() {
  rm -rf "$work/peer" && mkdir "$work/peer"
  local start end made
  start=$(date +%s%N)
  find "$work/home/Shoot" -name '*.jpg' -print0 | sort -z |
    xargs -0 -P 4 -n $(( (count + 3) / 4 )) vipsthumbnail -s 560 -o "$work/peer/%s.jpg[Q=90,strip]"
  end=$(date +%s%N)
  made=$(find "$work/peer" -name '*.jpg' | wc -l)
  [[ $made -eq $count ]] || { echo "vipsthumbnail made $made of $count thumbnails" >&2; exit 1; }
  awk -v ns="$((end - start))" 'BEGIN {printf "%.3f\n", ns / 1e9}'
}
# Ours: a fresh back end whose disk cache (in its TMPDIR) starts empty.
ours_once() {
  rm -rf "$work/home/tmp"
  FL_TEST_SERVICE="$state" node "$root/bench/viewer/bench.mjs" "$build/testkit/e2e/loopback_host" "$(command -v chromium)" "$work/home" "$count"
}

peers=() colds=() agains=() warms=()
for _ in $(seq "$rounds"); do
  peers+=("$(peer_once)")
  out=$(ours_once)
  colds+=("$(awk '$1 == "cold" {print $2}' <<<"$out")")
  agains+=("$(awk '$1 == "again" {print $2}' <<<"$out")")
  warms+=("$(awk '$1 == "warm" {print $2}' <<<"$out")")
done
peer=$(printf '%s\n' "${peers[@]}" | median)
cold=$(printf '%s\n' "${colds[@]}" | median)
again=$(printf '%s\n' "${agains[@]}" | median)
warm=$(printf '%s\n' "${warms[@]}" | median)

figure "$count 24 MP JPEGs: open to every tile previewed, cache cold" s "$cold" "vipsthumbnail ×4 560 px" "$peer" lower
figure "$count 24 MP JPEGs: reopen in the same window, page cache warm" s "$again" "our cold open" "$cold" lower
figure "$count 24 MP JPEGs: reopen in a fresh window, disk cache warm" s "$warm" "our cold open" "$cold" lower
