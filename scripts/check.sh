#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The last lines are CTest's summary.
#   scripts/check.sh             one process per test program (what CI runs)
#   scripts/check.sh --per-case  every GoogleTest case in its own process, in a build folder of its own
#                                (build-per-case): shows a test that passes only after another one
set -euo pipefail
cd "$(dirname "$0")/.."
per_program=ON
build=${BUILD:-build}
if [[ "${1:-}" == "--per-case" ]]; then
  per_program=OFF
  build=${BUILD_PER_CASE:-build-per-case}
fi
jobs=${JOBS:-$(nproc)}

bash scripts/install-deps.sh
# One CTest test per test program: each Qt test process costs about half a second to start, which
# run once per case came to most of the test time (ctest -R <case> works in a build without this).
cmake -S . -B "$build" -G Ninja -DPELLUMO_TEST_PER_PROGRAM=$per_program
cmake --build "$build" -j "$jobs"
# A private session bus (with its own keyring) keeps the tests off the developer's own secrets.
dbus-run-session -- bash scripts/run-tests.sh "$build" "$jobs"
