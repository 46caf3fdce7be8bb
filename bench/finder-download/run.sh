#!/usr/bin/env bash
# The streamed download against curl, in the same run: files of 1 GiB and 4 GiB that nginx
# serves over TLS on loopback as the object store (it checks the download token), fetched
#   - by curl as Finder through the bridge's GET /v1/download (the ranged, parallel download),
#   - by curl straight from nginx, as one GET.
# Prints the throughput, the time to the first byte and the peak resident memory of the bridge
# against curl's own, for each size (goals: at least curl's rate, first byte within 1 s, the
# same memory for both sizes).
# Usage: bench/finder-download/run.sh BUILD_DIR   (FL_BENCH_DOWNLOAD_MIB="1024 4096")
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../lib/figure.sh"
server="$build/bench/finder-routes/finder_routes_bench_server"
sizes=${FL_BENCH_DOWNLOAD_MIB:-"1024 4096"}

work=$(mktemp -d)
. "$root/bench/lib/object_store.sh"

peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }
rate() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / 1e6:.1f}")' "$1"; }
ms() { python3 -c 'import sys; print(f"{float(sys.argv[1]) * 1000:.0f}")' "$1"; }
mib() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / 1024:.1f}")' "$1"; }

for size_mib in $sizes; do
  bytes=$((size_mib << 20))
  name="big-$size_mib.bin"
  store_file "$name" "$bytes"

  # A fresh bridge per size, so its peak memory belongs to this size alone.
  start_bench_bridge
  bearer="Authorization: Bearer $token"
  curl -sf -o /dev/null -H "$bearer" "http://127.0.0.1:$port/v1/list?path=%2FStorage"  # the size becomes known

  read -r ours_first ours_speed ours_bytes < <(curl -sS -o /dev/null -H "$bearer" \
    -w '%{time_starttransfer} %{speed_download} %{size_download}\n' "http://127.0.0.1:$port/v1/download?path=%2FStorage%2F$name")
  if [ "$ours_bytes" != "$bytes" ]; then
    reply=$(curl -s --max-time 5 -H "$bearer" "http://127.0.0.1:$port/v1/download?path=%2FStorage%2F$name" | head -c 300 | tr -d '\0')
    echo "the bridge delivered $ours_bytes of $bytes bytes: $reply" >&2
    exit 1
  fi
  ours_peak=$(peak_kib "$server_pid")
  exec 3>&-
  wait "$server_pid" || true
  server_pid=""

  read -r peer_first peer_speed peer_bytes peer_peak < <(python3 - "$work/bench-ca.pem" "$download_token" \
    "$store/file/bench/$name" <<'PY'
import resource, subprocess, sys
ca, token, url = sys.argv[1:4]
out = subprocess.run(["curl", "-sS", "-o", "/dev/null", "--cacert", ca, "-H", f"Authorization: {token}",
                      "-w", "%{time_starttransfer} %{speed_download} %{size_download}", url],
                     check=True, capture_output=True, text=True).stdout
print(out, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
  )
  [ "$peer_bytes" = "$bytes" ] || { echo "curl fetched $peer_bytes of $bytes bytes" >&2; exit 1; }
  rm -f "$work/www/file/bench/$name"

  figure "$size_mib MiB /v1/download, throughput" MB/s "$(rate "$ours_speed")" "curl from nginx" "$(rate "$peer_speed")" higher
  figure "$size_mib MiB /v1/download, first byte" ms "$(ms "$ours_first")" "curl from nginx" "$(ms "$peer_first")" lower
  figure "$size_mib MiB /v1/download, peak memory" MiB "$(mib "$ours_peak")" "curl from nginx" "$(mib "$peer_peak")" lower
done
