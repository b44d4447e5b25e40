#!/usr/bin/env bash
# Builds the Windows libraries, quelvo-record.exe and the C example with
# mingw-w64 (a warning fails the build) and runs their tests under Wine,
# against the simulated receiver of the Linux build in build/ (tools/test.sh
# makes it).
# Wine maps the machine's serial consoles to COM ports, so the tests run in a
# mount namespace of their own where /dev/null stands in for every one of
# them: no test ever touches a real port.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${LINUX_BUILD_DIR:-build}
[[ $linux_build == /* ]] || linux_build=$PWD/$linux_build
build=${WINDOWS_BUILD_DIR:-build-windows}

# shellcheck source=tools/packages.sh
source tools/packages.sh
ensure_packages g++-mingw-w64-x86-64-posix wine64 googletest util-linux

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DQUELVO_LINUX_BUILD="$linux_build"
cmake --build "$build"

# A prefix of our own; its server and services started once, detached, so
# that no test waits for them.
export WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
as_root unshare -m --propagation private -- bash -euo pipefail -c '
  for tty in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    if [ -e "$tty" ]; then mount --bind /dev/null "$tty"; fi
  done
  /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
  status=0
  ctest --test-dir "$1" -j2 --output-on-failure || status=$?
  /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
  exit $status
' windows-tests "$build"
