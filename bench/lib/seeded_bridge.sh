# Sourced by the Finder benchmarks after they set root, build, work and server: starts the test
# service, seeds its listings, and starts the bench bridge server over it, with one cleanup
# on exit. Leaves https, admin, credential, port and token set, and descriptor 3 open to the
# server's standard input (closing it stops the server).
state="$work/state.json"
ca="$build/testkit/ca/ca.pem"  # development builds trust the test authority here
mkdir -p "$(dirname "$ca")"
server_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && { wait "$server_pid" 2>/dev/null || true; }
  node "$root/testkit/service/fixture.mjs" stop --state "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
node "$root/testkit/service/fixture.mjs" start --state "$state" --ca "$ca" --log "$work/service.log"
read -r https admin < <(node -e 'const s=JSON.parse(require("fs").readFileSync(process.argv[1]));console.log(s.https, s.admin)' "$state")
credential="bench-$(openssl rand -hex 8)"
node "$root/bench/finder-routes/seed.mjs" "$admin" "$credential"

. "$root/bench/lib/bench_bridge.sh"
start_bench_bridge
