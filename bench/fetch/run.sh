#!/usr/bin/env bash
# A page's fetch through the http plug-in beside plain curl, against the same local test
# service endpoint in the same run: per-request time on a kept connection, and the throughput
# of a 100 MB body.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/figure.sh"
bench=$(find "$build" -name fetch_bench -type f -perm -u+x | head -n1)
[ -n "$bench" ] || { echo "fetch_bench not built in $build" >&2; exit 1; }

work=$(mktemp -d)
state="$work/state.json"
# Development builds trust the test authority at this place in the build folder.
ca="$build/testkit/ca/ca.pem"
mkdir -p "$(dirname "$ca")"
node "$root/testkit/service/fixture.mjs" start --state "$state" --ca "$ca" --log "$work/service.log"
trap 'node "$root/testkit/service/fixture.mjs" stop --state "$state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
port=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).https)' "$state")
base="https://app.ferrylane.localhost:$port"
requests=500
size=$((100 * 1024 * 1024))

# The service's runtime warms up over its first requests and its first large body; warm it
# with curl first, so the side measured first does not pay for that.
warm=()
for _ in $(seq 2000); do warm+=("$base/api/desktop/bytes/16" -o /dev/null); done
curl -s --cacert "$ca" "${warm[@]}"
curl -s --cacert "$ca" -o /dev/null "$base/api/desktop/bytes/$size"

urls=()
for _ in $(seq $((requests + 1))); do urls+=("$base/api/desktop/bytes/16" -o /dev/null); done
curl_round() {
    local start
    start=$(date +%s%N)
    curl -s --cacert "$ca" "${urls[@]}"
    echo $(( ($(date +%s%N) - start) / 1000 / (requests + 1) ))
}
# The service keeps getting faster over thousands of requests: curl runs once before the
# plug-in and once after, and the plug-in is held against the mean of the two.
curl_before=$(curl_round)
read -r _ ours_us < <("$bench" "$base" "$requests" "$size" | tee "$work/ours" | grep per_request)
ours_mb=$(sed -n 's/stream_mb_s //p' "$work/ours")
curl_after=$(curl_round)
curl_us=$(( (curl_before + curl_after) / 2 ))
start=$(date +%s%N)
curl -s --cacert "$ca" -o /dev/null "$base/api/desktop/bytes/$size"
curl_mb=$(awk -v ns=$(( $(date +%s%N) - start )) -v b="$size" 'BEGIN { printf "%.1f", b / 1048576 / (ns / 1e9) }')

figure "page fetch, one small request on a kept connection" us "$ours_us" curl "$curl_us" lower
figure "page fetch, 100 MB stream" MB/s "$ours_mb" curl "$curl_mb" higher
