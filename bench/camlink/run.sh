#!/usr/bin/env bash
# camlink beside gphoto2 on the same cards through libgphoto2's directory driver.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
exec python3 "$(dirname "$0")/measure.py" "$build/camera-tool/camlink"
