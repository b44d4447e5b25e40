#!/usr/bin/env bash
# Builds the Debian packages: a Release build for /usr in build-deb (or
# BUILD_DIR), then `cpack -G DEB`; the packages land in that directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
build=${BUILD_DIR:-build-deb}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUELVO_BUILD_TESTS=OFF
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
