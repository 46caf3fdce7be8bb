# Sourced by a benchmark after it sets root, build and work (and server, for the bench bridge):
# starts the test service and nginx on loopback as the object store over TLS, under a
# certificate from an authority of this run that the bridge and the upload engine trust beside
# the test service's for the length of the run, with one cleanup on exit. nginx checks the
# download token on its files and the upload token on its upload calls, which it takes whole
# into a file of their own before it answers, as a store keeps an object. It also takes plain
# HTTP PUTs into $work/www/put (the WebDAV peer of a body received whole). Leaves ca, https,
# admin, credential, download_token, upload_token, nginx_pid, store and plain_store set, and
# defines
#   store_file NAME BYTES   a sparse file of that size that the account's /Storage lists and the
#                           service hands out nginx's address for;
#   uploads_to_store CRED   the service's upload sessions for that credential hand out nginx's
#                           upload address and token;
#   large_uploads_to_store CRED  the same for its uploads in parts: the service starts and
#                           finishes them and hands out nginx's part addresses, as many as asked;
#   start_bench_bridge      the bench bridge server over the service, with port, token and
#                           server_pid set and descriptor 3 open to its standard input (closing
#                           it stops the server).
chmod 755 "$work"  # nginx reads the files below it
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
upload_token="up-bench-$(openssl rand -hex 8)"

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

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port)
plain_port=$(free_port)
mkdir -p "$work/nginx/uploads" "$work/www/file/bench" "$work/www/put"
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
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
    location /b2api/ {
      client_max_body_size 0;
      client_body_in_file_only clean;
      client_body_temp_path $work/nginx/uploads;
      if (\$http_authorization != "$upload_token") { return 401; }
      if (\$request_method != POST) { return 405; }
      default_type application/json;
      echo_read_request_body;
      echo '{"fileId":"4_zbench"}';
    }
  }
  server {
    listen 127.0.0.1:$plain_port;
    client_max_body_size 0;
    location /put/ {
      root $work/www;
      dav_methods PUT;
      if (\$http_authorization != "$upload_token") { return 401; }
    }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
store="https://f000.objects.localhost:$nginx_port"
plain_store="http://127.0.0.1:$plain_port"
for _ in $(seq 100); do
  curl -s -o /dev/null --cacert "$work/bench-ca.pem" "$store/" && break
  sleep 0.05
done

admin_post() { curl -sf -o /dev/null -H "Content-Type: application/json" -d "$2" "http://127.0.0.1:$admin$1"; }
store_file() {  # name, bytes
  truncate -s "$2" "$work/www/file/bench/$1"  # sparse: no disk, nginx reads zeros
  curl -sf -o /dev/null -X DELETE "http://127.0.0.1:$admin/rules?credential=$credential"  # the last size's address
  admin_post /listings "{\"credential\":\"$credential\",\"path\":\"/Storage\",\"entries\":[{\"name\":\"$1\",\"size\":$2,\"mode\":420,\"last_modified\":\"2024-01-02T03:04:05Z\"}]}"
  admin_post /rules "{\"credential\":\"$credential\",\"role\":\"service\",\"path\":\"/api/storage/files\",\"action\":\"download\",\"status\":200,\"json\":{\"mode\":\"b2\",\"url\":\"$store/file/bench/$1\",\"authorization\":\"$download_token\"},\"times\":1000}"
}

uploads_to_store() {  # credential
  admin_post /rules "{\"credential\":\"$1\",\"role\":\"service\",\"path\":\"/api/storage/upload-session\",\"status\":200,\"json\":{\"mode\":\"b2\",\"uploadUrl\":\"$store/b2api/v2/b2_upload_file/bench\",\"authorizationToken\":\"$upload_token\",\"fileName\":\"bench/object\",\"objectKey\":\"bench/object\",\"virtualPath\":\"/Storage/bench/object\"}}"
}
large_uploads_to_store() {  # credential
  local rule
  while read -r rule; do admin_post /rules "$rule"; done < <(python3 - "$1" "$store" "$upload_token" <<'PY'
import json, sys
credential, store, token = sys.argv[1:4]
def rule(path, reply, **match):
    return json.dumps({"credential": credential, "role": "service", "path": path, "status": 200, "json": reply, **match})
file_id = "4_zbench_large"
print(rule("/api/storage/upload-large", {"mode": "b2-large", "fileId": file_id, "objectKey": "bench/large",
                                         "virtualPath": "/Storage/bench/large"}))
part = {"uploadUrl": f"{store}/b2api/v2/b2_upload_part/{file_id}/bench", "authorizationToken": token}
# The service hands out at most 32 part addresses a call; the request body starts with the count.
for count in range(1, 33):
    print(rule("/api/storage/upload-part-urls", {"parts": [part] * count}, bodyIncludes=f'"count":{count},'))
print(rule("/api/storage/upload-large-finish", {"ok": True, "fileId": file_id}))
PY
)
}

. "$root/bench/lib/bench_bridge.sh"
