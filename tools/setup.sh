#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config python3 clang libclang-rt-14-dev clang-format clang-tidy doxygen
  libgtest-dev libbenchmark-dev libedf-dev python3-numpy python3-pytest python3-mne
  python3-pip python3-setuptools python3-wheel python3-venv python3-scipy
  libkissfft-dev qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic xvfb xauth imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
