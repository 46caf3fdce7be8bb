#!/usr/bin/env bash
# IPC round trip and bulk payload in the real shell, beside a plain loopback WebSocket.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
bench=$(find "$build" -name ipc_bench -type f -perm -u+x | head -n1)
[ -n "$bench" ] || { echo "ipc_bench not built in $build" >&2; exit 1; }

out=$(mktemp)
node "$here/ws_peer.mjs" >"$out" &
peer=$!
trap 'kill $peer 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do grep -q listening "$out" && break; sleep 0.05; done
port=$(sed -n 's/listening //p' "$out")

run=("$bench" "http://127.0.0.1:$port/" "$here/measure.js")
if [ -z "${DISPLAY:-}" ]; then run=("$here/../../testkit/e2e/with-xvfb" "${run[@]}"); fi
"${run[@]}"
