#!/usr/bin/env bash
# Reading the viewer's metadata of 500 JPEGs and 100 single mark writes through our warm
# ExifTool beside plain exiftool runs (one process per 60-photo batch, one per write), and
# listing a folder of 4000 files beside find -printf | sort, all in the same run.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
exec "$build/bench/files/bench_files"
