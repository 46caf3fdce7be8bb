#!/usr/bin/env bash
# Rewrites the caption metadata of a 15 MB JPEG and a 10 MB HEIC with our writers and with
# `exiftool -overwrite_original` writing the same fields, in the same run; prints both median
# times and how many times faster ours is. Our figure is in-process, as in the running page.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
web="$root/desktop/web"
source "$root/bench/lib/figure.sh"
runs=${FL_BENCH_RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$web" && FL_BUILD_DIR="$build" npm run --silent settings >/dev/null)
(cd "$web" && npx rolldown "$root/bench/metadata/bench.ts" --platform node --format esm -o "$work/bench.mjs" >/dev/null)

# Noise compresses badly, which gives large files from modest pixel counts.
vips gaussnoise "$work/noise.v" 4400 3200 --sigma 60
vips copy "$work/noise.v" "$work/photo.jpg[Q=97]"
exiftool -q -overwrite_original -n -IFD0:Orientation=6 -IFD0:Make=Bench "$work/photo.jpg"
vips crop "$work/noise.v" "$work/heic-source.png" 0 0 3600 2600
heif-enc -q 92 "$work/heic-source.png" -o "$work/photo.heic" >/dev/null

fields='{"caption":"Bench caption – “café” ü","headline":"Bench","keywords":"one, two, three","creator":"Ada Lovelace","city":"Zürich"}'
exif_args=(-q -overwrite_original "-XMP-dc:Description=Bench caption – “café” ü" "-XMP-photoshop:Headline=Bench"
  "-XMP-dc:Subject=one" "-XMP-dc:Subject=two" "-XMP-dc:Subject=three" "-XMP-dc:Creator=Ada Lovelace" "-XMP-photoshop:City=Zürich")
iptc_args=("-IPTC:Caption-Abstract=Bench caption – “café” ü" "-IPTC:Headline=Bench" "-IPTC:Keywords=one" "-IPTC:Keywords=two"
  "-IPTC:Keywords=three" "-IPTC:By-line=Ada Lovelace" "-IPTC:City=Zürich" "-IPTC:CodedCharacterSet=UTF8")

median_exiftool() { # file, extra args...
  local file=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    exiftool "${exif_args[@]}" "$@" "$file"
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

report() { # label, ours, peer
  figure "caption metadata rewrite, $1" ms "$2" "exiftool -overwrite_original" "$3" lower
}

for kind in jpg heic; do
  src="$work/photo.$kind"
  size=$(stat -c %s "$src")
  cp "$src" "$work/ours.$kind"
  cp "$src" "$work/peer.$kind"
  ours=$(node "$work/bench.mjs" "$([ "$kind" = jpg ] && echo jpeg || echo heif)" "$work/ours.$kind" "$fields" "$runs")
  if [ "$kind" = jpg ]; then peer=$(median_exiftool "$work/peer.$kind" "${iptc_args[@]}")
  else peer=$(median_exiftool "$work/peer.$kind"); fi
  report "$([ "$kind" = jpg ] && echo JPEG || echo HEIC) ($(( size / 1000000 )) MB)" "$ours" "$peer"
done
