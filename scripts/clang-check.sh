#!/usr/bin/env bash
# Builds the libraries and the program with clang as well (no optimisation, no debug information, no
# tests): code that only GCC accepts fails here, before it breaks the fuzz build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_CLANG:-build-clang}
jobs=${JOBS:-$(nproc)}

bash scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DPELLUMO_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs"
echo "clang-check: the libraries and the program build with $(clang++ --version | head -1)"
