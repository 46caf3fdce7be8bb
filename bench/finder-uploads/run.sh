#!/usr/bin/env bash
# Staged Finder uploads against curl, both uploading to the local test service on loopback in
# the same run: 500 files of 2 MiB hard-linked into the staging folder and enqueued at once,
# run by the upload job queue until every one is stored, against curl --parallel with
# --parallel-max set to the queue's slot count sending the same files to the object store's
# upload URLs. Prints both throughputs and the ratio of times (ours / curl's; goal: our rate
# at least 0.9 of curl's).
# Usage: bench/finder-uploads/run.sh BUILD_DIR   (FL_BENCH_SMALL_FILES)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
driver="$build/bench/finder-uploads/finder_uploads_bench"
small_files=${FL_BENCH_SMALL_FILES:-500}

tmp=$(mktemp -d)
state="$tmp/state.json"
cleanup() {
  node "$root/testkit/service/fixture.mjs" stop --state "$state" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

ca="$build/testkit/ca/ca.pem"
node "$root/testkit/service/fixture.mjs" start --state "$state" --ca "$ca" --log "$tmp/service.log" >/dev/null
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["https"])' "$state")

echo "making ${small_files} x 2 MiB of test files"
mkdir "$tmp/small" "$tmp/home"
head -c "$((small_files * 2 << 20))" /dev/urandom | split -b 2M -a 4 - "$tmp/small/f-"
small_bytes=$((small_files * 2 << 20))

now() { date +%s.%N; }
rate() { python3 -c 'import sys; print(f"{int(sys.argv[1]) / float(sys.argv[2]) / 1e6:.1f}")' "$1" "$2"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }

sync
ours=$("$driver" "$state" "$tmp/small" "$tmp/home" "bench-queue-$$")
ours_seconds=$(field "$ours" seconds)
slots=$(field "$ours" slots)

# One upload URL per file for curl, as the service hands them out.
python3 - "$port" "$ca" "bench-curl-$$" "$tmp/small.cfg" "$tmp"/small/f-* <<'PY'
import http.client, json, socket, ssl, sys
port, ca, credential, config = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
host = "app.ferrylane.localhost"
context = ssl.create_default_context(cafile=ca)
connection = http.client.HTTPSConnection(host, int(port), context=context)
connection.sock = context.wrap_socket(socket.create_connection(("127.0.0.1", int(port))), server_hostname=host)
blocks = []
for path in sys.argv[5:]:
    body = json.dumps({"directory": "/Storage/curl", "fileName": path.rsplit("/", 1)[-1], "size": 0})
    connection.request("POST", "/api/storage/upload-session", body,
                       {"Authorization": f"Bearer {credential}", "Content-Type": "application/json"})
    reply = json.loads(connection.getresponse().read())
    blocks.append(f'url = "{reply["uploadUrl"]}"\nupload-file = "{path}"\nrequest = "POST"\ncacert = "{ca}"\n'
                  f'header = "Authorization: {reply["authorizationToken"]}"\nheader = "X-Bz-File-Name: {reply["fileName"]}"\n'
                  f'header = "X-Bz-Content-Sha1: do_not_verify"\noutput = "/dev/null"\nfail\nsilent\nshow-error\n')
with open(config, "w") as out:
    out.write("next\n".join(blocks))
PY
sync
start=$(now)
curl --no-progress-meter --parallel --parallel-max "$slots" -K "$tmp/small.cfg"
curl_seconds=$(python3 -c "print($(now) - $start)")

echo "${small_files} staged files of 2 MiB, ${slots} slots: queue $(rate "$small_bytes" "$ours_seconds") MB/s," \
  "curl --parallel $(rate "$small_bytes" "$curl_seconds") MB/s, rate ratio $(ratio "$curl_seconds" "$ours_seconds")" \
  "(time ours/curl $(ratio "$ours_seconds" "$curl_seconds"))"
echo "not measured here: the 2 GiB /v1/upload receive against nginx"
