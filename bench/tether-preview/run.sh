#!/usr/bin/env bash
# The preview window's arrow key to painted main image for 24 MP JPEGs, the next shot cached and
# not cached, beside vipsthumbnail making the 1920 px rendition of the same photos in the same
# run; and the growth of the page's heap over 1,000 shots shown, beside the preview cache's bound.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/lib/figure.sh"
runs=${FL_BENCH_RUNS:-5}
shots=${FL_BENCH_SHOTS:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/many" "$work/tmp" "$work/peer"

# Camera-like 6000 × 4000 photos: smooth noise, so that each JPEG is the size of a real one,
# each photo different so that no cache answers for another.
for i in $(seq 0 "$runs"); do
  vips gaussnoise "$work/n.v" 6000 4000 --mean $((100 + i * 7)) --sigma 30
  vips gaussblur "$work/n.v" "$work/b.v" 1.2
  vips cast "$work/b.v" "$work/c.v" uchar
  vips bandjoin "$work/c.v $work/c.v $work/c.v" "$work/rgb.v"
  vips copy "$work/rgb.v" "$work/photos/photo-$i.jpg[Q=92]"
done
# The long session's shots: 2400 × 1600 photos, each a file of its own.
vips gaussnoise "$work/n.v" 2400 1600 --mean 128 --sigma 30
vips cast "$work/n.v" "$work/c.v" uchar
vips bandjoin "$work/c.v $work/c.v $work/c.v" "$work/rgb.v"
vips copy "$work/rgb.v" "$work/many.jpg[Q=90]"
for i in $(seq -w 1 "$shots"); do cp "$work/many.jpg" "$work/many/shot-$i.jpg"; done

median() { sort -n | awk '{a[NR]=$1} END {printf "%.4f", a[int((NR+1)/2)]}'; }
peer=$(for i in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  vipsthumbnail "$work/photos/photo-$i.jpg" -s 1920 -o "$work/peer/thumb-$i.jpg[Q=85]"
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN {printf "%.4f\n", ns / 1e9}'
done | median)

out=$(node "$root/bench/tether-preview/bench.mjs" "$build/testkit/e2e/loopback_host" "$(command -v chromium)" "$work/photos" "$runs" "$work/many")
cached=$(awk '$1 == "cached" {print $2}' <<<"$out")
uncached=$(awk '$1 == "uncached" {print $2}' <<<"$out")
heap=$(awk '$1 == "heap" {print $2}' <<<"$out")

figure "24 MP JPEG: arrow key to painted preview, next shot cached" s "$cached" "vipsthumbnail 1920 px" "$peer" lower
figure "24 MP JPEG: arrow key to painted preview, next shot not cached" s "$uncached" "vipsthumbnail 1920 px" "$peer" lower
figure "preview page heap growth after $shots shots shown" MiB "$heap" "preview cache bound" 256 lower
