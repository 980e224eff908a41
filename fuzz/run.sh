#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a number of seconds
# (default 60), starting from its committed corpus in fuzz/corpus/<target>/.
# New inputs go to the build directory; the committed corpus is only read.
#
#   fuzz/run.sh [seconds] [build directory]
#   (the build directory also comes from VESKDBA_FUZZ_BUILD_DIR; default build-fuzz)
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-${VESKDBA_FUZZ_BUILD_DIR:-$root/build-fuzz}}"
targets=(fuzz_blob_stream_decode fuzz_string_decode16 fuzz_string_decode64 fuzz_string_decode_ea)

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DVESKDBA_BUILD_FUZZ=ON \
    -DVESKDBA_BUILD_TESTS=OFF -DVESKDBA_BUILD_BENCH=OFF -DVESKDBA_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

for target in "${targets[@]}"; do
    work="$build/fuzz-work/$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    echo "== $target: ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" "$root/fuzz/corpus/$target"
done
echo "fuzz: all targets ran clean"
