#!/usr/bin/env bash
# Runs CTest inside the private D-Bus session that check.sh starts, with an unlocked keyring so the
# credential store's Secret Service back-end is tested for real.
set -euo pipefail
build=$1
jobs=$2
if command -v gnome-keyring-daemon >/dev/null; then
  printf 'pellumo-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  export PELLUMO_REQUIRE_SECRET_SERVICE=1
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs"
