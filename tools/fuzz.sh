#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60),
# starting from the corpus kept in tests/fuzz/corpus. Inputs that reach new
# code are merged back into that corpus, so that committing it lets the next
# run start where this one left off. A crash or a failed oracle fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELVO_FUZZ=ON -DQUELVO_BUILD_SAMPLE=OFF -DQUELVO_BUILD_TESTS=OFF >/dev/null
# target:corpus:max_len. Answers run up to 64 KiB so that one exchange passes
# the 32 KiB receive-buffer bound; the session input expands long noise runs.
targets=(AnswerParserFuzz:answers:65536 StreamSessionFuzz:session:4096 EdfReaderFuzz:edfd:8192)
cmake --build "$build" --target "${targets[@]%%:*}"
# The EDF target writes each input to a file: in the build tree, not /tmp.
mkdir -p "$build/tmp"
TMPDIR=$(cd "$build/tmp" && pwd)
export TMPDIR
# Each fuzzer runs on one core: all of them at once, each for as long as
# it takes for every one to have had SECONDS of a core.
cores=$(nproc)
wall=$(( seconds * ${#targets[@]} / (cores < ${#targets[@]} ? cores : ${#targets[@]}) ))
fuzz() {
  local name=$1 corpus=$2 maxlen=$3
  local kept=tests/fuzz/corpus/$corpus fresh=$build/corpus/$corpus log=$build/$name.log
  rm -rf "$fresh"
  mkdir -p "$fresh" "$kept"
  if ! "$build/tests/fuzz/$name" -max_total_time="$wall" -max_len="$maxlen" -print_final_stats=1 \
      -artifact_prefix="$build/$name-" "$fresh" "$kept" >"$log" 2>&1; then
    tail -n 60 "$log"
    return 1
  fi
  "$build/tests/fuzz/$name" -merge=1 -max_len="$maxlen" "$kept" "$fresh" >"$build/$name.merge.log" 2>&1
  echo "$name: $(grep -E 'stat::number_of_executed_units' "$log"), $(grep -oE 'cov: [0-9]+' "$log" | tail -n 1) edges, corpus $(ls "$kept" | wc -l) inputs"
}
pids=()
for entry in "${targets[@]}"; do
  IFS=: read -r name corpus maxlen <<<"$entry"
  fuzz "$name" "$corpus" "$maxlen" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
