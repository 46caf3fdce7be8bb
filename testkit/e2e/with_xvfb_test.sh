#!/usr/bin/env bash
# The virtual display of with-xvfb keeps its state when its last client leaves: it does not
# reset, and so never drops a client that connects at that moment. The pointer shows it: a
# reset puts it back in the middle of the screen.
#   with_xvfb_test.sh WITH_XVFB
set -euo pipefail
where=$("$1" sh -c 'xdotool mousemove 10 20 && sleep 0.5 && xdotool getmouselocation')
case "$where" in
  "x:10 y:20 "*) echo "ok - the display kept its state after its last client left" ;;
  *)
    echo "not ok - the display was reset after its last client left (pointer at $where)"
    exit 1
    ;;
esac
