#!/usr/bin/env bash
# A page's fetch through the http plug-in beside plain curl, against the same local test
# service endpoint in the same run: per-request time on a kept connection, and the throughput
# of a 100 MB body, each the median of alternating rounds (FL_BENCH_ROUNDS, 9).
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
# The plug-in's clock starts once its connection is open; curl's would also hold its start,
# its trust store and its handshake. A run of one request takes those off: what is left is the
# requests on the kept connection.
curl_small() {  # per request, in us
    local start one all
    start=$(date +%s%N)
    curl -s --cacert "$ca" "$base/api/desktop/bytes/16" -o /dev/null
    one=$(( $(date +%s%N) - start ))
    start=$(date +%s%N)
    curl -s --cacert "$ca" "${urls[@]}"
    all=$(( $(date +%s%N) - start ))
    echo $(( (all - one) / 1000 / requests ))
}
curl_stream() {  # MB/s, from the connection being open to the last byte
    curl -s --cacert "$ca" -o /dev/null -w '%{time_appconnect} %{time_total}\n' "$base/api/desktop/bytes/$size" |
        awk -v b="$size" '{ printf "%.1f\n", b / 1048576 / ($2 - $1) }'
}
ours_round() {
    "$bench" "$base" "$requests" "$size" >"$work/ours"
    sed -n 's/per_request_us //p' "$work/ours" >>"$work/ours.small"
    sed -n 's/stream_mb_s //p' "$work/ours" >>"$work/ours.stream"
}
peer_round() {
    curl_small >>"$work/peer.small"
    curl_stream >>"$work/peer.stream"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Rounds alternate between the plug-in and curl, who goes first changing every round, and each
# figure is the median of its rounds: the service keeps getting faster over thousands of
# requests, and the shared machine's load comes and goes.
rounds=${FL_BENCH_ROUNDS:-9}
for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then ours_round; peer_round; else peer_round; ours_round; fi
done

if [ -n "${BENCH_VERBOSE:-}" ]; then
    for f in ours.small peer.small ours.stream peer.stream; do echo "  $f: $(tr '\n' ' ' <"$work/$f")"; done
fi
figure "page fetch, one small request on a kept connection" us "$(median <"$work/ours.small")" \
    curl "$(median <"$work/peer.small")" lower
figure "page fetch, 100 MB stream" MB/s "$(median <"$work/ours.stream")" curl "$(median <"$work/peer.stream")" higher
