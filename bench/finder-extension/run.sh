#!/usr/bin/env bash
# The extension enumerating a 20,000-entry folder through the provider into the kit's System,
# beside curl fetching the same /v1/list from the same bridge and jq counting its items, in the
# same run: the ratio of wall times, and peak memory against the reply's size.
# Usage: bench/finder-extension/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server="$build/bench/finder-routes/finder_routes_bench_server"
bench="$build/bench/finder-extension/extension_bench"
rounds=${FL_BENCH_ROUNDS:-9}

work=$(mktemp -d)
. "$root/bench/lib/seeded_bridge.sh"
. "$root/bench/lib/figure.sh"
umask 077
printf '{"port":%s,"token":"%s"}' "$port" "$token" >"$work/connection.json"

url="http://127.0.0.1:$port/v1/list?path=%2FStorage%2FBig"
peer() { curl -sf -H "Authorization: Bearer $token" "$url" | jq '.items|length' >/dev/null; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

peer  # both sides warm the service up once
"$bench" "$work/connection.json" /Storage/Big 1 >/dev/null
for _ in $(seq "$rounds"); do
  start=$(now_us); peer; echo $(( $(now_us) - start )) >>"$work/peer"
done
"$bench" "$work/connection.json" /Storage/Big "$rounds" >"$work/ours.out"
grep -v '^peak' "$work/ours.out" | awk '{ print $1 }' >"$work/ours"
entries=$(grep -v '^peak' "$work/ours.out" | head -1 | awk '{ print $2 }')
# Memory from a process that enumerates once: later rounds measure what the allocator keeps
# between rounds, not what one enumeration needs.
"$bench" "$work/connection.json" /Storage/Big 1 >"$work/once.out"
ours_peak=$(awk '/^peak/ { print $2 }' "$work/once.out")
ours_idle=$(awk '/^peak/ { print $4 }' "$work/once.out")
rounds_peak=$(awk '/^peak/ { print $2 }' "$work/ours.out")
reply=$(curl -sf -H "Authorization: Bearer $token" -o /dev/null -w '%{size_download}' "$url")
peer_peak=$( { /usr/bin/time -f '%M' sh -c "curl -sf -H 'Authorization: Bearer $token' '$url' | jq '.items|length' >/dev/null"; } 2>&1 | tail -1)

ours_ms=$(awk -v us="$(median <"$work/ours")" 'BEGIN { printf "%.1f", us / 1000 }')
peer_ms=$(awk -v us="$(median <"$work/peer")" 'BEGIN { printf "%.1f", us / 1000 }')
printf 'Enumerating /Storage/Big (%s entries, reply %s bytes), median of %s rounds:\n' "$entries" "$reply" "$rounds"
figure "wall time, provider into System vs curl | jq" ms "$ours_ms" "curl|jq" "$peer_ms" lower
figure "peak memory, one enumeration vs curl | jq" KiB "$ours_peak" "curl|jq" "$peer_peak" lower
printf '  the listing itself (peak %s KiB less %s KiB before it) is %s x the reply; the whole process %s x\n' \
  "$ours_peak" "$ours_idle" "$(awk -v m="$ours_peak" -v i="$ours_idle" -v r="$reply" 'BEGIN { printf "%.1f", (m - i) * 1024 / r }')" \
  "$(awk -v m="$ours_peak" -v r="$reply" 'BEGIN { printf "%.1f", m * 1024 / r }')"
printf '  after %s rounds in one process the peak is %s KiB\n' "$rounds" "$rounds_peak"
# Opening a big file through the provider beside curl -o, in a run of its own.
"$here/open.sh" "$build"
