#!/usr/bin/env bash
# Fails on a formatting difference (clang-format) or a finding of the checks in
# .clang-tidy. Needs the compile commands of a configured build (BUILD_DIR,
# default build), as tools/test.sh leaves them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v '^tests/fuzz/corpus/')
clang-format --dry-run --Werror "${sources[@]}"
# The fuzz targets build only with clang's fuzzer flags, outside this build;
# the Windows sources only with mingw-w64 (tools/windows-test.sh builds them
# with -Wall -Wextra).
mapfile -t units < <(git ls-files '*.cpp' | grep -v -e '^tests/fuzz/' -e '/win32/' -e '^tests/windows/')
printf '%s\n' "${units[@]}" | xargs -P2 -n4 clang-tidy -p "$build" --quiet
echo "lint: clang-format and clang-tidy found nothing"
