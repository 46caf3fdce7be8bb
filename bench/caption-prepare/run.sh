#!/usr/bin/env bash
# Prepares 24 MP JPEGs for the caption service as the page does (decode with orientation,
# scale to 2,048 px, JPEG at 0.88) in Debian's Chromium, beside ImageMagick's convert and
# vipsthumbnail doing the same, in the same run; prints the median seconds per photo and how
# many times faster ours is than each peer (the ratio).
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/lib/figure.sh"
runs=${FL_BENCH_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A camera-like 6000 × 4000 photo: smooth noise, so that its JPEG is the size of a real one.
vips gaussnoise "$work/n.v" 6000 4000 --mean 128 --sigma 30
vips gaussblur "$work/n.v" "$work/b.v" 1.2
vips cast "$work/b.v" "$work/c.v" uchar
vips bandjoin "$work/c.v $work/c.v $work/c.v" "$work/rgb.v"
vips copy "$work/rgb.v" "$work/photo.jpg[Q=92]"

median() { sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'; }

time_peer() { # command args... ; the output file is the last argument
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=("$(awk -v ns="$((end - start))" 'BEGIN {printf "%.4f", ns / 1e9}')")
  done
  printf '%s\n' "${times[@]}" | median
}

ours=$(FL_BUILD_DIR="$build" node "$root/bench/caption-prepare/bench.mjs" "$root/desktop/web" "$work/photo.jpg" "$runs" "$(command -v chromium)")
magick=$(time_peer /usr/bin/convert "$work/photo.jpg" -auto-orient -resize 2048x2048 -quality 88 "$work/magick.jpg")
thumb=$(time_peer vipsthumbnail "$work/photo.jpg" -s 2048 -o "$work/thumb.jpg[Q=88]")

what="24 MP JPEG ($(awk -v b="$(stat -c %s "$work/photo.jpg")" 'BEGIN { printf "%.1f", b / 1e6 }') MB) to 2048 px in Chromium"
figure "$what" s "$ours" "ImageMagick convert" "$magick" lower
figure "$what" s "$ours" vipsthumbnail "$thumb" lower
