#!/usr/bin/env bash
# Records from the simulated receiver on COM3 with a Windows program under
# Wine, then reads the file back on Linux with EDFlib and MNE-Python and
# compares it with the simulator's frame log.
#   record-and-check.sh LINUX_TESTS_DIR RECORDS [--interrupt-after S] -- COMMAND...
# where @OUTPUT@ in COMMAND stands for the file to write. With
# --interrupt-after, COMMAND gets SIGINT (Ctrl-C under Wine) after S seconds
# and must then end with status 0.
set -euo pipefail
here=$(dirname "$0")
linux_tests=$1
records=$2
shift 2
interrupt=""
if [ "$1" = --interrupt-after ]; then
  interrupt=$2
  shift 2
fi
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if [ -n "$interrupt" ]; then
  "${@//@OUTPUT@/Z:$out/recording.edf}" &
  pid=$!
  sleep "$interrupt"
  kill -INT "$pid"
  wait "$pid"
else
  "${@//@OUTPUT@/Z:$out/recording.edf}"
fi
# Neither the spare copy nor the name an exchange passes through is left.
leftover=$(ls -A "$out" | grep -vx recording.edf || true)
if [ -n "$leftover" ]; then
  echo "record-and-check: left beside the recording: $leftover" >&2
  exit 1
fi
log=${QUELVO_FRAME_LOG#Z:}
"$linux_tests/frame_log_check" "$out/recording.edf" "$log" "$records"
/usr/bin/python3 "$here/check_recording.py" "$out/recording.edf" "$log" "$records"
