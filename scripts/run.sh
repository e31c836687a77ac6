#!/usr/bin/env bash
# Installs what is missing, builds the console and starts it, with the device
# simulator running on a loopback port as the demo device.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the console, the replay tool it puts on exported media, and the demo device: the test
# programs are the test command's to build.
cmake --build build -j "$(nproc)" --target BrackmooreTarnwell VCR kavro-simulator

# The demo device asks for no login: it listens on loopback only and holds nothing of value.
sim_pid=""
demo=""
if [ -x build/bin/kavro-simulator ]; then
  # Its log is the user's own: a fixed name in /tmp would be shared with (or taken by) every
  # other user of the machine.
  log_dir="${XDG_CACHE_HOME:-$HOME/.cache}/BrackmooreTarnwell"
  mkdir -p "$log_dir"
  chmod 700 "$log_dir"
  sim_log="$log_dir/kavro-simulator.log"
  build/bin/kavro-simulator --port "${BT_DEMO_PORT:-8090}" --auth none >"$sim_log" 2>&1 &
  sim_pid=$!
  demo="127.0.0.1:${BT_DEMO_PORT:-8090}"
  echo "demo device on http://$demo/ (its log: $sim_log)"
fi
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT

# Where the user has no site database yet, the console adds the demo device as a site and
# shows its cameras; an existing user's sites and layouts stay as they are.
BT_DEMO_DEVICE="$demo" build/bin/BrackmooreTarnwell
