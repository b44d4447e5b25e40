#!/usr/bin/env bash
# Runs COMMAND (a Windows program under Wine) against the simulated receiver,
# published as COM3 of the Wine prefix, its frame log named in
# QUELVO_FRAME_LOG (as Wine sees the path).
#   with-simulator.sh SIMULATOR [--vanish-and-return] -- COMMAND...
# With --vanish-and-return the receiver vanishes after three frames and is
# back a second later, for as long as COMMAND runs.
set -euo pipefail
sim=$1
shift
vanish=0
if [ "${1:-}" = --vanish-and-return ]; then
  vanish=1
  shift
fi
[ "${1:-}" = -- ] && shift
: "${WINEPREFIX:?the Wine prefix to publish COM3 in}"
work=$(mktemp -d)
link="$WINEPREFIX/dosdevices/com3"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

simulate() { # frame-log [options...]
  local log=$1
  shift
  "$sim" --com-dir "$WINEPREFIX/dosdevices" --port com3 --frames-per-second 4 \
    --version 2.0.1.3 --frame-log "$log" "$@" 2>>"$work/sim.err"
}
await_link() {
  for _ in $(seq 100); do
    [ -e "$link" ] && return 0
    sleep 0.1
  done
  echo "with-simulator: the simulator did not publish $link" >&2
  cat "$work/sim.err" >&2
  return 1
}

if [ $vanish = 1 ]; then
  (simulate "$work/frames.log" --vanish-after 3; sleep 1; simulate "$work/frames-again.log") &
else
  simulate "$work/frames.log" &
fi
pids+=($!)
await_link
export QUELVO_FRAME_LOG="Z:$work/frames.log"
export WINEDEBUG=${WINEDEBUG:--all}
"$@"
