#!/usr/bin/env bash
# Saving and loading presence.json (100,000 entries) and listing-full.json (20,000 folders)
# through the Finder state files, beside nlohmann::json dumping and parsing the same data and
# writing and reading it the same way.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
exec "$build/bench/finder-state/bench_finder_state"
