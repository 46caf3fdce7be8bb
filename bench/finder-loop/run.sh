#!/usr/bin/env bash
# One background-loop pass over a kept folder of 19,999 files (just under the 20,000 a pass
# lists) that has not changed, against
# curl fetching the same listing the way a pass asks for it (the service's list action, then
# the storage server's folder listing), in the same run. Also checks that such a pass writes
# no state file. Goal: at most 1.3x curl's time.
# Usage: bench/finder-loop/run.sh BUILD_DIR   (FL_BENCH_ROUNDS)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/figure.sh"
driver="$build/bench/finder-loop/kept_pass_bench"
rounds=${FL_BENCH_ROUNDS:-9}

work=$(mktemp -d)
cleanup() {
  if declare -F stop_test_service >/dev/null; then stop_test_service; fi
  rm -rf "$work"
}
trap cleanup EXIT
. "$root/bench/lib/test_service.sh"
credential="bench-$(openssl rand -hex 8)"
curl -sf -o /dev/null -H "Content-Type: application/json" \
  -d "{\"credential\":\"$credential\",\"path\":\"/Storage/Kept\",\"generate\":{\"files\":19999,\"size\":2048}}" \
  "http://127.0.0.1:$admin/listings"

peer_once() {
  curl -sf --cacert "$ca" -H "Authorization: Bearer $credential" -H "Content-Type: application/json" \
    -d '{"action":"list","path":"/Storage/Kept"}' "https://app.ferrylane.localhost:$https/api/storage/files" -o /dev/null \
    --next -sf --cacert "$ca" -H "X-SFTPGO-API-KEY: $credential" \
    "https://storage.ferrylane.localhost:$https/api/v2/user/dirs?path=%2FStorage%2FKept" -o /dev/null
}
now_us() { echo $(( $(date +%s%N) / 1000 )); }
peer_once  # the service warms up
times=()
for _ in $(seq "$rounds"); do
  start=$(now_us)
  peer_once
  times+=($(( $(now_us) - start )))
done
peer_ms=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')

result=$("$driver" "$https" "$credential" /Storage/Kept "$rounds")
ours_ms=$(python3 -c 'import json,sys; print("%.1f" % json.loads(sys.argv[1])["median_ms"])' "$result")
written=$(python3 -c 'import json,sys; print("yes" if json.loads(sys.argv[1])["written"] else "no")' "$result")
figure "pass over a kept folder of 19,999 unchanged files, median of $rounds" ms "$ours_ms" \
  "curl, the pass's two listing calls" "$peer_ms" lower
echo "  state files written by the unchanged passes: $written"
[ "$written" = no ]
