#!/usr/bin/env bash
# The Finder routes against curl fetching the same storage listings straight from the local
# test service, in the same run:
#   1. GET /v1/list of a 20,000-entry folder, beside curl making the listing's two calls (the
#      service's list action, then the storage server's folder listing) in one process
#   2. POST /v1/materialize of a 2,000-file and a 20,000-file tree, beside curl fetching every
#      listing of each tree the same way; and how the bridge's time grows with 10x the files
# Usage: bench/finder-routes/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/figure.sh"
server="$build/bench/finder-routes/finder_routes_bench_server"
rounds=${FL_BENCH_ROUNDS:-15}

work=$(mktemp -d)
. "$root/bench/lib/seeded_bridge.sh"

api="https://app.ferrylane.localhost:$https/api/storage/files"
dirs="https://storage.ferrylane.localhost:$https/api/v2/user/dirs?path="
# curl arguments fetching a folder's listing as the bridge does: the service first, then the
# storage server.
listing_args() {  # folder (already percent-encoded)
  local decoded
  decoded=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$1")
  # --next starts every option afresh.
  printf '%s\n' -sf --cacert "$ca" -H "Authorization: Bearer $credential" -H "Content-Type: application/json" \
    -d "{\"action\":\"list\",\"path\":\"$decoded\"}" "$api" -o /dev/null --next \
    -sf --cacert "$ca" -H "X-SFTPGO-API-KEY: $credential" "$dirs$1" -o /dev/null --next
}
tree_args() {  # tree name, folder count
  listing_args "%2FStorage"
  listing_args "%2FStorage%2F$1"
  for i in $(seq 1 "$2"); do listing_args "%2FStorage%2F$1%2Ffolder-$(printf %04d "$i")"; done
}
now_us() { echo $(( $(date +%s%N) / 1000 )); }

mapfile -t big_args < <(listing_args "%2FStorage%2FBig")
mapfile -t tree2k_args < <(tree_args Tree2k 20)
mapfile -t tree20k_args < <(tree_args Tree20k 200)
# Each list ends in a "--next" with nothing after it.
unset 'big_args[-1]' 'tree2k_args[-1]' 'tree20k_args[-1]'
peer_round() { curl "$@"; }
bridge_get() { curl -sf -H "Authorization: Bearer $token" -o /dev/null "http://127.0.0.1:$port$1"; }
bridge_post() {
  curl -sf -H "Authorization: Bearer $token" -H "Content-Type: application/json" -d "$2" -o /dev/null \
    "http://127.0.0.1:$port$1"
}

# The service runtime warms up over its first requests: both sides run once untimed.
peer_round "${big_args[@]}"
bridge_get "/v1/list?path=%2FStorage%2FBig"
peer_round "${tree2k_args[@]}"
bridge_post /v1/materialize '{"path":"/Storage/Tree2k"}'

# Rounds alternate between the two sides, so drift in the service's speed hits both alike.
# Each figure is the median of its rounds, in microseconds.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
time_once() {  # label, command...
  local label=$1; shift
  local start
  start=$(now_us)
  "$@"
  echo $(( $(now_us) - start )) >>"$work/$label"
}
for _ in $(seq "$rounds"); do
  time_once peer_list peer_round "${big_args[@]}"
  time_once bridge_list bridge_get "/v1/list?path=%2FStorage%2FBig"
done
rounds_tree=$(( rounds > 5 ? 5 : rounds ))
for _ in $(seq "$rounds_tree"); do
  time_once peer_2k peer_round "${tree2k_args[@]}"
  time_once bridge_2k bridge_post /v1/materialize '{"path":"/Storage/Tree2k"}'
  time_once peer_20k peer_round "${tree20k_args[@]}"
  time_once bridge_20k bridge_post /v1/materialize '{"path":"/Storage/Tree20k"}'
done
ms() { awk -v us="$(median <"$work/$1")" 'BEGIN { printf "%.1f", us / 1000 }'; }
growth() { awk -v a="$(median <"$work/$1")" -v b="$(median <"$work/$2")" 'BEGIN { printf "%.2f", a / b }'; }

figure "/v1/list of a 20,000-entry folder, median of $(wc -l <"$work/bridge_list")" ms "$(ms bridge_list)" \
  "curl, same two listing calls" "$(ms peer_list)" lower
figure "/v1/materialize of 2,000 files, median of $rounds_tree" ms "$(ms bridge_2k)" \
  "curl, the tree's 22 listings" "$(ms peer_2k)" lower
figure "/v1/materialize of 20,000 files, median of $rounds_tree" ms "$(ms bridge_20k)" \
  "curl, the tree's 202 listings" "$(ms peer_20k)" lower
printf '  10x the files took %sx the time in the bridge (curl: %sx)\n' \
  "$(growth bridge_20k bridge_2k)" "$(growth peer_20k peer_2k)"
