#!/usr/bin/env bash
# Tethered photos ingested with rename on: a burst of 100 JPEGs from curl over FTP into the
# app's camera server, each read by ExifTool and renamed by the page, beside a shell loop that
# runs `exiftool -j` and `mv` per photo on the same files, in the same run. Prints the photos
# renamed per second of both (the ratio) and the peak backlog at 10 photos a second.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/lib/figure.sh"
count=${FL_BENCH_PHOTOS:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Camera-sized photos would time the disk; 1 MP JPEGs with a city keep it on the ingest.
mkdir -p "$work/photos" "$work/loop"
vips gaussnoise "$work/n.v" 1200 800 --mean 128 --sigma 30
vips cast "$work/n.v" "$work/c.v" uchar
vips copy "$work/c.v" "$work/seed.jpg[Q=90]"
exiftool -q -overwrite_original -IPTC:City=Oslo "$work/seed.jpg"
for i in $(seq -f '%04g' 1 "$count"); do cp "$work/seed.jpg" "$work/photos/DSC_$i.JPG"; done

read -r peak ours < <(node "$root/bench/tether-ingest/bench.mjs" "$build/testkit/e2e/loopback_host" "$(command -v chromium)" "$work/photos" "$count" 10)

cp "$work/photos/"*.JPG "$work/loop/"
start=$(date +%s%N)
n=1
for f in "$work/loop/"DSC_*.JPG; do
  exiftool -j "$f" >/dev/null
  mv "$f" "$work/loop/Oslo_$(basename "$f" .JPG)_$(printf '%04d' "$n").JPG"
  n=$((n + 1))
done
end=$(date +%s%N)
loop=$(awk -v n="$count" -v ns="$((end - start))" 'BEGIN { printf "%.2f", n / (ns / 1e9) }')

figure "$count photos renamed on ingest (FTP, ExifTool read)" photos/s "$ours" "exiftool -j + mv loop" "$loop" higher
echo "  peak ingest backlog at 10 photos/s: $peak (goal: under 5)"
