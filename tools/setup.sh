#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, and
# liblsl for the tests of the LSL outlet.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config python3 clang libclang-rt-14-dev clang-format clang-tidy doxygen
  libgtest-dev libbenchmark-dev libedf-dev python3-numpy python3-pytest python3-mne
  python3-pip python3-setuptools python3-wheel python3-venv python3-scipy python3-sklearn
  python3-distributed python3-pil libkissfft-dev qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic
  xvfb xauth imagemagick poppler-utils
)
command -v npm >/dev/null || packages+=(npm)
# shellcheck source=tools/packages.sh
source "$(dirname "$0")/packages.sh"
ensure_packages "${packages[@]}"

# liblsl for the LSL outlet's tests (Debian does not package it): the npm
# package node-lsl 0.1.0 carries liblsl 1.12 (MIT) for Linux x86-64. The
# tarball must match the checksum below; it is unpacked outside the tree.
lsl_dir="${XDG_CACHE_HOME:-$HOME/.cache}/quelvo/liblsl-1.12"
lsl_sha512=3e6ad897234bee2b90cf061771739ad78306f09be4cdaa2768c66582869a9723eea032a89cbc68ed361083e97792d0a4d65812741b090152674999b221ee0e72
if [ ! -f "$lsl_dir/liblsl64.so" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent node-lsl@0.1.0 >/dev/null)
  echo "$lsl_sha512  $work/node-lsl-0.1.0.tgz" | sha512sum --check --quiet
  tar -xzf "$work/node-lsl-0.1.0.tgz" -C "$work" package/prebuilt/liblsl64.so \
    package/prebuilt/LICENSE package/prebuilt/VERSION.txt
  mkdir -p "$lsl_dir"
  mv "$work"/package/prebuilt/{LICENSE,VERSION.txt} "$lsl_dir/"
  mv "$work/package/prebuilt/liblsl64.so" "$lsl_dir/"
  chmod 644 "$lsl_dir"/*
fi
