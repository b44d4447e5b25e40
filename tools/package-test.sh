#!/usr/bin/env bash
# The Debian packages that tools/package.sh built, as a user installs and uses
# them: lintian finds no error, warning or misspelling; apt installs them;
# from outside the tree and without any environment variable the programs,
# their manual pages, the Python package and a C program built with
# pkg-config against the installed libraries work, the last recording two
# seconds from the simulated receiver;
# removing the packages leaves none of their files behind and nothing for a
# purge to do.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$PWD/${BUILD_DIR:-build-deb}
# shellcheck source=tools/packages.sh
source tools/packages.sh
ensure_packages lintian man-db pkg-config

debs=("$build"/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "== lintian"
# No error or warning, and no misspelt text in the programs.
report=$(lintian --fail-on error,warning -I --tag-display-limit 0 "${debs[@]}" 2>&1) ||
  { echo "$report"; exit 1; }
echo "$report"
if grep -q 'spelling-error' <<<"$report"; then exit 1; fi

echo "== apt install ${packages[*]}"
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y "${debs[@]}"
mapfile -t files < <(dpkg -L "${packages[@]}" | while read -r f; do [ -f "$f" ] && echo "$f"; done)

work=$(mktemp -d)
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
env -u QUELVO_SDK_LIBRARY -u QUELVO_RECORDING_LIBRARY -u QUELVO_STREAMING_LIBRARY -u PYTHONPATH \
  -u PYTHONDONTWRITEBYTECODE \
  bash -euo pipefail -c '
for program in quelvo-record quelvo-stream quelvo-receiver-sim quelvo-sleep QuelvoSample; do
  "$program" --help >/dev/null
  man -w "$program"
done
/usr/bin/python3 -c "
import quelvo
assert quelvo.__file__.startswith(\"/usr/lib/python3/dist-packages/quelvo/\"), quelvo.__file__
print(\"python3-quelvo\", quelvo.__version__, \"from\", quelvo.__file__)
"
cc -Wall -Wextra -o record "$0" $(pkg-config --cflags --libs QuelvoSerialSDK QuelvoRecording) \
  -pthread
' "$source/tools/examples/c/record.c"
quelvo-receiver-sim --com-dir "$work" --version 2.0.1.3 >/dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$work/COM3" ] && break; sleep 0.05; done
QUELVO_COM_DIR=$work ./record two.edf 2
/usr/bin/python3 -c "
import quelvo
recording = quelvo.read_edf('two.edf')
assert recording.duration >= 2, recording.duration
print('two.edf holds', recording.duration, 's')
from quelvo import sleep
assert sleep.scoring_path('two.edf') == 'two.scoring.edf'
"
kill "$sim"
wait "$sim" 2>/dev/null || true
sim=""

echo "== apt remove"
cd /
DEBIAN_FRONTEND=noninteractive as_root apt-get remove -y "${packages[@]}"
# With no configuration files and no postrm, nothing waits for a purge.
kept=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
  grep -v '^un ' || true)
if [ -n "$kept" ]; then
  echo "still known to dpkg after apt remove:"
  echo "$kept"
  exit 1
fi
left=0
for f in "${files[@]}"; do
  if [ -e "$f" ]; then
    echo "left behind: $f"
    left=1
  fi
done
[ ! -e /usr/lib/python3/dist-packages/quelvo ] || { echo "left behind: the Python package's folder"; left=1; }
[ "$left" -eq 0 ]
echo "package test: installed, used and removed cleanly"
