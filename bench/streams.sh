#!/usr/bin/env bash
# Builds and runs the card-stream benchmark: sequential reading of a page-cached card image
# through the read cache and the block stream, as ratios to a plain 256 KiB pread loop.
#   bench/streams.sh                        1 GiB image under $TMPDIR (made on first use)
#   QU_BENCH_IMAGE_MIB=256 bench/streams.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${QU_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$dir" -G Ninja -DQU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "${QU_BENCH_JOBS:-2}" --target streams_bench
"$dir/bench/streams_bench" "$@"
