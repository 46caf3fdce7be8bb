#!/usr/bin/env bash
# Measuring and pruning a caption cache of 50,000 files beside du -sb and find -delete of the
# same tree, in the same run.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
exec "$build/bench/caption-cache/caption_cache_bench"
