#!/usr/bin/env bash
# Previews of 24-megapixel JPEGs and HEICs (with and without a stored thumbnail) at 560 and 1600
# through tether_image_preview, beside vipsthumbnail and ImageMagick's convert -thumbnail
# processes on the same files in the same run; four at once against one; a cache hit against a
# conversion; and the process size over 500 previews.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
exec "$build/bench/previews/bench_previews"
