#!/usr/bin/env bash
# Camera FTP server against vsftpd in a network namespace of its own: upload throughput (curl,
# lftp mput -P 8), CPU time, peak memory, a 10,000-entry LIST and the unique-name worst case.
# Usage: bench/ftp/run.sh BUILD_DIR (root needed for the namespace and vsftpd).
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "ftp benchmark skipped: needs root for a network namespace and vsftpd"
  exit 0
fi
exec python3 "$(dirname "$0")/bench.py" "$build"
