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
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && { wait "$server_pid" 2>/dev/null || true; }
  [ -n "$nginx_pid" ] && { kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; }
  # The next start of the service publishes its own authority again.
  [ -f "$work/ca-test.pem" ] && cp "$work/ca-test.pem" "$ca"
  if declare -F stop_test_service >/dev/null; then stop_test_service; fi
  rm -rf "$work"
}
trap cleanup EXIT
. "$root/bench/lib/test_service.sh"
credential="bench-$(openssl rand -hex 8)"
download_token="dl-bench-$(openssl rand -hex 8)"

# nginx as the object store: a certificate for its host from an authority of this run, which
# the bridge trusts beside the test service's for the length of the run.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/bench-ca.key" \
  -out "$work/bench-ca.pem" -days 1 -subj "/CN=Ferry Lane Bench Authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/store.key" -out "$work/store.csr" \
  -subj "/CN=f000.objects.localhost" 2>/dev/null
printf 'subjectAltName=DNS:f000.objects.localhost\nextendedKeyUsage=serverAuth\n' >"$work/store.ext"
openssl x509 -req -in "$work/store.csr" -CA "$work/bench-ca.pem" -CAkey "$work/bench-ca.key" -CAcreateserial \
  -out "$work/store.pem" -days 1 -extfile "$work/store.ext" 2>/dev/null
cp "$ca" "$work/ca-test.pem"
cat "$work/ca-test.pem" "$work/bench-ca.pem" >"$work/ca-both.pem"
cp "$work/ca-both.pem" "$ca"

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx" "$work/www/file/bench"
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 4;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/store.pem;
    ssl_certificate_key $work/store.key;
    location /file/ {
      root $work/www;
      if (\$http_authorization != "$download_token") { return 401; }
    }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
store="https://f000.objects.localhost:$nginx_port"
for _ in $(seq 100); do
  curl -s -o /dev/null --cacert "$work/bench-ca.pem" "$store/" && break
  sleep 0.05
done

admin_post() { curl -sf -o /dev/null -H "Content-Type: application/json" -d "$2" "http://127.0.0.1:$admin$1"; }
# The account's folder lists the file with its size, and the service hands out nginx's address.
script_file() {  # name, bytes
  curl -sf -o /dev/null -X DELETE "http://127.0.0.1:$admin/rules?credential=$credential"  # the last size's address
  admin_post /listings "{\"credential\":\"$credential\",\"path\":\"/Storage\",\"entries\":[{\"name\":\"$1\",\"size\":$2,\"mode\":420,\"last_modified\":\"2024-01-02T03:04:05Z\"}]}"
  admin_post /rules "{\"credential\":\"$credential\",\"role\":\"service\",\"path\":\"/api/storage/files\",\"action\":\"download\",\"status\":200,\"json\":{\"mode\":\"b2\",\"url\":\"$store/file/bench/$1\",\"authorization\":\"$download_token\"},\"times\":1000}"
}

peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }
rate() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / 1e6:.1f}")' "$1"; }
ms() { python3 -c 'import sys; print(f"{float(sys.argv[1]) * 1000:.0f}")' "$1"; }
mib() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / 1024:.1f}")' "$1"; }

for size_mib in $sizes; do
  bytes=$((size_mib << 20))
  name="big-$size_mib.bin"
  truncate -s "$bytes" "$work/www/file/bench/$name"  # sparse: no disk, nginx reads zeros
  script_file "$name" "$bytes"

  # A fresh bridge per size, so its peak memory belongs to this size alone.
  rm -f "$work/in" "$work/port"
  mkfifo "$work/in"
  "$server" "$https" "$credential" <"$work/in" >"$work/port" &
  server_pid=$!
  exec 3>"$work/in"
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  read -r port token <"$work/port"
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
