#!/usr/bin/env bash
# The peer of the local caption watch: each photo prepared as the service takes it (JPEGs of
# at most 4 MB unchanged, everything else a JPEG of at most 2,048 px at quality 88, by
# ImageMagick) and sent to the test service's local scan with curl, two at a time.
#   peer.sh SOURCE WORK HTTPS_PORT CA TOKEN
set -euo pipefail
source=$1 work=$2 port=$3 ca=$4 token=$5
mkdir -p "$work/peer"
send_one() {
  local path=$1 name stem out
  name=$(basename "$path")
  stem=${name%.*}
  out=$path
  if [[ ! $name =~ \.(jpe?g|JPE?G)$ ]] || (( $(stat -c %s "$path") > 4194304 )); then
    out="$work/peer/$stem.jpg"
    convert "$path" -auto-orient -resize '2048x2048>' -quality 88 "$out"
  fi
  curl -sf -o /dev/null --cacert "$ca" -H "Authorization: Bearer $token" -H "Content-Type: image/jpeg" \
    -H "X-Scan-Filename: .ferrylane-peer-scan-$stem.jpg" --data-binary "@$out" \
    "https://worker.ferrylane.localhost:$port/api/caption/local-scan"
}
export -f send_one
export work port ca token
find "$source" -maxdepth 1 -type f -print0 | sort -z | xargs -0 -n1 -P2 bash -c 'send_one "$0"'
