# Sourced by a benchmark after it sets root, build and work: starts the test service with its
# state in $work and leaves ca (the authority a development build trusts), https and admin
# set. The benchmark's EXIT trap calls stop_test_service.
state="$work/state.json"
ca="$build/testkit/ca/ca.pem"
stop_test_service() { node "$root/testkit/service/fixture.mjs" stop --state "$state" >/dev/null 2>&1 || true; }
mkdir -p "$(dirname "$ca")"
node "$root/testkit/service/fixture.mjs" start --state "$state" --ca "$ca" --log "$work/service.log"
read -r https admin < <(python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["https"], s["admin"])' "$state")
