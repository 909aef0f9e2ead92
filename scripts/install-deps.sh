#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, and nothing else.
# Quick when everything is present: apt-get runs only for missing packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache mold
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-websockets-dev qt6-multimedia-dev
  qt6-svg-dev qt6-tools-dev qt6-l10n-tools qt6-httpserver-dev
  qt6-pdf-dev
  libprotobuf-dev protobuf-compiler libsqlite3-dev libssl-dev libopus-dev libvpx-dev
  libqrcodegencpp-dev libqrcodegen-dev libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev
  libisal-dev libicu-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  xvfb xauth xdg-utils
  openbox
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio gstreamer1.0-libav
  qt6-image-formats-plugins fonts-wqy-microhei
  fonts-noto-color-emoji
  fonts-dejavu-core
  fonts-khmeros fonts-tlwg-loma-otf
  qt6-translations-l10n
  dbus dbus-x11 gnome-keyring locales
  pulseaudio
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-bad gstreamer1.0-nice coturn
)
# The fuzzers need clang's sanitizer and libFuzzer runtimes.
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
