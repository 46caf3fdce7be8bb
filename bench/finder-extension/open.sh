#!/usr/bin/env bash
# Opening a file of the drive through the provider (System's fetch with all its requests, the
# file written to the extension's temporary folder) beside curl -o of the same GET /v1/download
# with the connection's token, from the same bridge in the same run: the ratio of throughput and
# the peak memory of both (goal: at least curl's rate, memory flat in the file's size). nginx
# serves the file over TLS as the object store, as in bench/finder-download.
# Usage: bench/finder-extension/open.sh BUILD_DIR   (FL_BENCH_OPEN_MIB, default 1024; FL_BENCH_OPEN_ROUNDS, 3)
set -euo pipefail
build=$(cd "${1:?usage: open.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/lib/figure.sh"
server="$build/bench/finder-routes/finder_routes_bench_server"
bench="$build/bench/finder-extension/open_bench"
size_mib=${FL_BENCH_OPEN_MIB:-1024}

work=$(mktemp -d)
. "$root/bench/lib/object_store.sh"

bytes=$((size_mib << 20))
name="open-$size_mib.bin"
store_file "$name" "$bytes"
start_bench_bridge
umask 077
printf '{"port":%s,"token":"%s"}' "$port" "$token" >"$work/connection.json"
url="http://127.0.0.1:$port/v1/download?path=%2FStorage%2F$name"
# Both write where the extension's temporary folder is, on the same volume.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
curl -sf -o /dev/null -H "Authorization: Bearer $token" "http://127.0.0.1:$port/v1/list?path=%2FStorage"  # the size becomes known

# One unmeasured open of each warms the bridge up; then the rounds alternate, and each side's
# median counts. Peak memory is that of one process (or curl) for one open.
peer() {  # prints curl's rate in bytes/s and its peak resident size in KiB
  python3 - "$token" "$url" "$TMPDIR/curl.bin" <<'PY'
import resource, subprocess, sys
token, url, out = sys.argv[1:4]
got = subprocess.run(["curl", "-sS", "-o", out, "-H", f"Authorization: Bearer {token}",
                      "-w", "%{speed_download} %{size_download}", url], check=True, capture_output=True, text=True).stdout
print(got, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
  rm -f "$TMPDIR/curl.bin"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
"$bench" "$work/connection.json" "/Storage/$name" >/dev/null
peer >/dev/null
ours_round() {
  read -r ours_us ours_bytes ours_peak ours_idle < <("$bench" "$work/connection.json" "/Storage/$name")
  [ "$ours_bytes" = "$bytes" ] || { echo "the provider fetched $ours_bytes of $bytes bytes" >&2; exit 1; }
  python3 -c 'import sys; print(int(sys.argv[1]) / (int(sys.argv[2]) / 1e6))' "$bytes" "$ours_us" >>"$work/ours"
}
peer_round() {
  read -r peer_speed peer_bytes peer_peak < <(peer)
  [ "$peer_bytes" = "$bytes" ] || { echo "curl fetched $peer_bytes of $bytes bytes" >&2; exit 1; }
  echo "$peer_speed" >>"$work/peer"
}
# Who goes first changes every round: the one after a 1 GiB write shares the disk with it.
for round in $(seq "${FL_BENCH_OPEN_ROUNDS:-3}"); do
  if [ $((round % 2)) = 1 ]; then ours_round; peer_round; else peer_round; ours_round; fi
done

rate() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / 1e6:.1f}")' "$1"; }
mib() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / 1024:.1f}")' "$1"; }
printf 'Opening a %s MiB file through the provider and with curl -o of /v1/download, median of %s rounds:\n' \
  "$size_mib" "${FL_BENCH_OPEN_ROUNDS:-3}"
figure "$size_mib MiB open, throughput" MB/s "$(rate "$(median <"$work/ours")")" "curl -o" "$(rate "$(median <"$work/peer")")" higher
figure "$size_mib MiB open, peak memory" MiB "$(mib "$ours_peak")" "curl -o" "$(mib "$peer_peak")" lower
printf '  rounds, ours: %s MB/s; curl -o: %s MB/s\n' "$(awk '{ printf "%s%.0f", (NR > 1 ? " " : ""), $1 / 1e6 }' "$work/ours")" \
  "$(awk '{ printf "%s%.0f", (NR > 1 ? " " : ""), $1 / 1e6 }' "$work/peer")"
printf '  the fetch itself added %s MiB to the %s MiB the process had before it\n' \
  "$(mib $((ours_peak - ours_idle)))" "$(mib "$ours_idle")"
