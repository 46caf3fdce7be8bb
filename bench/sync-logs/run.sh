#!/usr/bin/env bash
# Folds 10,000 sync-log events into the log card's rows beside sorting the same events by
# timestamp with the engine's own sort, in the same Node run (the ratio shows how many sorts
# one fold costs: the goal is at most 4); and times the 500 events of one unfiltered page,
# which the card folds again every 1.5 s, against its 5 ms budget.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/lib/figure.sh"
runs=${FL_BENCH_RUNS:-15}
read -r _ fold sort shuffled < <(FL_BUILD_DIR="$build" node "$root/bench/sync-logs/bench.mjs" "$root/desktop/web" "$runs" 10000)
read -r _ page _ _ < <(FL_BUILD_DIR="$build" node "$root/bench/sync-logs/bench.mjs" "$root/desktop/web" "$runs" 500)
figure "fold 10,000 log events (peer: one sort of them as the service orders them)" ms "$fold" "Array.prototype.sort" "$sort" lower
figure "fold 10,000 log events (peer: one sort of them shuffled)" ms "$fold" "Array.prototype.sort" "$shuffled" lower
figure "fold one 500-event page (peer: the 5 ms budget)" ms "$page" "budget" 5 lower
