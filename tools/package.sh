#!/usr/bin/env bash
# Builds the Debian packages: a Release build for /usr in build-deb (or
# BUILD_DIR), then `cpack -G DEB`; the packages land in that directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# shellcheck source=tools/packages.sh
source tools/packages.sh
ensure_packages dpkg-dev
build=${BUILD_DIR:-build-deb}
# Debian's hardening flags, all of them, as its own packages are built.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUELVO_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
# CPack gives every package with a library under /usr/lib a postinst and a
# postrm that call ldconfig. Our library packages run ldconfig by trigger
# instead, as Debian's policy wants, and need no maintainer script at all
# (a postrm would also keep them in dpkg's "rc" state after a removal).
for deb in "$build"/*.deb; do
  tree=$(mktemp -d)
  chmod 755 "$tree"
  dpkg-deb -R "$deb" "$tree"
  if grep -qx 'activate-noawait ldconfig' "$tree/DEBIAN/triggers" 2>/dev/null; then
    for script in postinst postrm; do
      if [ -e "$tree/DEBIAN/$script" ]; then
        grep -v -e '^#' -e '^set -e$' -e '^if \[ "$1" = "\(configure\|remove\)" \]; then$' \
          -e '^[[:space:]]*ldconfig$' -e '^fi$' -e '^$' "$tree/DEBIAN/$script" &&
          { echo "package: $script of $deb does more than ldconfig" >&2; exit 1; }
        rm "$tree/DEBIAN/$script"
      fi
    done
    dpkg-deb --root-owner-group -b "$tree" "$deb" >/dev/null
  fi
  rm -rf "$tree"
done
ls "$build"/*.deb
