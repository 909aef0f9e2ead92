#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}

bash scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUMO_FUZZ=ON
# Only the fuzz programs and what they link (make clang-check builds everything with clang).
mapfile -t targets < <(grep -v '^$' build-fuzz/fuzz-targets.txt)
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

status=0
while read -r target; do
  [[ -n "$target" ]] || continue
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/seeds/$target" ]] && seeds=("fuzz/seeds/$target")
  echo "== $target (${seconds}s)"
  if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" "${seeds[@]}"; then
    echo "FAILED: $target"
    status=1
  fi
done < build-fuzz/fuzz-targets.txt
exit $status
