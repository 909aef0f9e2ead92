#!/usr/bin/env bash
# Runs CTest inside the private D-Bus session that check.sh starts, with an unlocked keyring so the
# credential store's Secret Service back-end is tested for real.
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=$2
if command -v gnome-keyring-daemon >/dev/null; then
  # A keyring folder of its own: a keyring left by someone else would not unlock with our password.
  keyring_home=$(mktemp -d)
  trap 'rm -rf "$keyring_home"' EXIT
  printf 'pellumo-test' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  export PELLUMO_REQUIRE_SECRET_SERVICE=1
fi
# A German locale lets the tests prove that numbers never follow the process locale.
if command -v localedef >/dev/null; then
  mkdir -p "$build/locales"
  [[ -d "$build/locales/de_DE.UTF-8" ]] || localedef -i de_DE -f UTF-8 "$build/locales/de_DE.UTF-8" >/dev/null 2>&1 || true
  [[ -d "$build/locales/de_DE.UTF-8" ]] && export LOCPATH="$build/locales"
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs"
