#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "$jobs"
# A private session bus (with its own keyring) keeps the tests off the developer's own secrets.
dbus-run-session -- bash scripts/run-tests.sh "$build" "$jobs"
