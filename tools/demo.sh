#!/usr/bin/env bash
# Sets up the machine, builds, and runs QuelvoSample on the simulated receiver:
# quelvo-receiver-sim plays the receiver on a pseudo-terminal published as COM3
# in a temporary port map. Closing the window ends the simulator and removes
# the map. Extra arguments go to the simulator (see quelvo-receiver-sim --help).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target QuelvoSample quelvo-receiver-sim

com_dir=$(mktemp -d /tmp/quelvo-demo-XXXXXX)
"$build/tools/quelvo-receiver-sim" --com-dir "$com_dir" --port COM3 "$@" &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$com_dir"
}
trap cleanup EXIT INT TERM
for _ in $(seq 100); do [ -e "$com_dir/COM3" ] && break; sleep 0.05; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: QuelvoSample runs in a virtual X server (xvfb-run), where its window" >&2
  echo "cannot be seen; it keeps running until you press Ctrl+C. Run this from a desktop" >&2
  echo "session (or with DISPLAY set) to see it." >&2
  QUELVO_COM_DIR="$com_dir" xvfb-run -a -s '-screen 0 1280x1024x24' "$build/sample/QuelvoSample"
else
  QUELVO_COM_DIR="$com_dir" "$build/sample/QuelvoSample"
fi
