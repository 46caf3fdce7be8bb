#!/usr/bin/env bash
# Dropping a big file into the Finder drive through the provider (the create call until its
# completion: staged by hard link and queued with the app, whose job uploads it later) beside
# cp copying the same file on the same volume, in the same run; and a 4 MiB drop, which should
# take as long. Goal: over 100 times faster than cp.
# Usage: bench/finder-extension/drop.sh BUILD_DIR   (FL_BENCH_DROP_MIB, default 4096)
set -euo pipefail
build=$(cd "${1:?usage: drop.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server="$build/bench/finder-routes/finder_routes_bench_server"
bench="$build/bench/finder-extension/drop_bench"
mib=${FL_BENCH_DROP_MIB:-4096}

work=$(mktemp -d)
# The bridge and the provider share this home: the staging folder lives under it.
export HOME="$work/home"
mkdir -p "$HOME"
. "$root/bench/lib/seeded_bridge.sh"
. "$root/bench/lib/figure.sh"
umask 077
printf '{"port":%s,"token":"%s"}' "$port" "$token" >"$work/connection.json"
now_us() { echo $(( $(date +%s%N) / 1000 )); }

dd if=/dev/urandom of="$HOME/big.bin" bs=1M count="$mib" status=none
dd if=/dev/urandom of="$HOME/small.bin" bs=1M count=4 status=none
sync

start=$(now_us); cp "$HOME/big.bin" "$work/copy.bin"; sync; cp_us=$(( $(now_us) - start ))
rm -f "$work/copy.bin"
# The small one first, so that neither pays alone for warming the bridge up.
"$bench" "$work/connection.json" "$HOME/small.bin" warm.bin >/dev/null
read -r small_us small_state < <("$bench" "$work/connection.json" "$HOME/small.bin" small.bin)
read -r big_us big_state < <("$bench" "$work/connection.json" "$HOME/big.bin" big.bin)

printf 'Dropping a %s MiB file into the drive (%s) and a 4 MiB one (%s):\n' "$mib" "$big_state" "$small_state"
figure "drop vs cp of the same file" ms "$(awk -v u="$big_us" 'BEGIN { printf "%.2f", u / 1000 }')" cp \
  "$(awk -v u="$cp_us" 'BEGIN { printf "%.1f", u / 1000 }')" lower
figure "big drop vs a 4 MiB drop" ms "$(awk -v u="$big_us" 'BEGIN { printf "%.2f", u / 1000 }')" "4 MiB drop" \
  "$(awk -v u="$small_us" 'BEGIN { printf "%.2f", u / 1000 }')" lower
