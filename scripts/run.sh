#!/usr/bin/env bash
# Installs what is missing, builds the console and starts it, with the device
# simulator running on a loopback port as the demo device.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

sim_pid=""
if [ -x build/bin/kavro-simulator ]; then
  build/bin/kavro-simulator --port "${BT_DEMO_PORT:-8090}" >/tmp/kavro-simulator.log 2>&1 &
  sim_pid=$!
  echo "demo device on http://127.0.0.1:${BT_DEMO_PORT:-8090}/"
fi
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT

build/bin/BrackmooreTarnwell
