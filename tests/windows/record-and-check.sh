#!/usr/bin/env bash
# Records from the simulated receiver on COM3 with a Windows program under
# Wine, then reads the file back on Linux with EDFlib and MNE-Python and
# compares it with the simulator's frame log.
#   record-and-check.sh LINUX_TESTS_DIR RECORDS [--backslashes | --drive-c]
#                       [--interrupt [--marker TEXT]] -- COMMAND...
# where @OUTPUT@ in COMMAND stands for the file to write: an absolute path on
# drive Z: with forward slashes, with --backslashes the same with
# backslashes, with --drive-c one under C:\windows\temp. With --interrupt,
# COMMAND gets SIGINT (Ctrl-C under Wine) once the file holds RECORDS
# seconds, and must then end with status 0. With --marker, TEXT goes to its
# standard input as a line at that moment, and the file must hold it.
set -euo pipefail
here=$(dirname "$0")
linux_tests=$1
records=$2
shift 2
form=slashes
if [ "$1" = --backslashes ] || [ "$1" = --drive-c ]; then
  form=${1#--}
  shift
fi
interrupt=0
marker=""
if [ "$1" = --interrupt ]; then
  interrupt=1
  shift
  if [ "$1" = --marker ]; then
    marker=$2
    shift 2
  fi
fi
shift
work=$(mktemp -d)
case $form in
slashes)
  out=$(mktemp -d)
  output="Z:$out/recording.edf"
  ;;
backslashes)
  out=$(mktemp -d)
  output="Z:${out//\//\\}\\recording.edf"
  ;;
drive-c)
  name=quelvo-$$
  out="${WINEPREFIX:?the Wine prefix}/drive_c/windows/temp/$name"
  mkdir -p "$out"
  output="C:\\windows\\temp\\$name\\recording.edf"
  ;;
esac
trap 'rm -rf "$out" "$work"' EXIT
if [ $interrupt = 1 ]; then
  mkfifo "$work/input"
  "${@//@OUTPUT@/$output}" <"$work/input" &
  pid=$!
  exec 3>"$work/input"
  # The header's record count, at its checkpoints.
  for _ in $(seq 600); do
    count=$(dd if="$out/recording.edf" bs=1 skip=236 count=8 2>/dev/null | tr -d ' ' || true)
    [ "${count:-0}" -ge "$records" ] 2>/dev/null && break
    sleep 0.1
  done
  if [ -n "$marker" ]; then
    echo "$marker" >&3
    sleep 1.5 # into the next second's record
  fi
  kill -INT "$pid"
  wait "$pid"
  exec 3>&-
else
  "${@//@OUTPUT@/$output}"
fi
# Neither the spare copy nor the name an exchange passes through is left.
leftover=$(ls -A "$out" | grep -vx recording.edf || true)
if [ -n "$leftover" ]; then
  echo "record-and-check: left beside the recording: $leftover" >&2
  exit 1
fi
if [ -n "$marker" ] && ! grep -qaF "$marker" "$out/recording.edf"; then
  echo "record-and-check: the marker \"$marker\" is not in the recording" >&2
  exit 1
fi
log=${QUELVO_FRAME_LOG#Z:}
"$linux_tests/frame_log_check" "$out/recording.edf" "$log" "$records"
/usr/bin/python3 "$here/check_recording.py" "$out/recording.edf" "$log" "$records"
