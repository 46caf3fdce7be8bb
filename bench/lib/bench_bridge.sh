# Sourced by the Finder benchmarks: start_bench_bridge starts the bench bridge server ($server)
# over the test service ($https, $credential) and leaves port, token and server_pid set and
# descriptor 3 open to the server's standard input (closing it stops the server).
start_bench_bridge() {
  rm -f "$work/in" "$work/port"
  mkfifo "$work/in"
  "$server" "$https" "$credential" <"$work/in" >"$work/port" &
  server_pid=$!
  exec 3>"$work/in"
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  read -r port token <"$work/port"
}
