#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need, when missing
# (with the argument "fuzz", those of the libFuzzer build too).
set -euo pipefail

packages=(
  build-essential cmake pkg-config libgtest-dev
  libsdl2-dev libimgui-dev libstb-dev libfmt-dev libpugixml-dev libzip-dev rapidjson-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  libfreetype-dev zlib1g-dev libharfbuzz-dev fonts-noto-cjk fonts-urw-base35 fonts-dejavu-core libharfbuzz-bin python3-fonttools
  xvfb xauth xdotool x11-utils imagemagick xclip poppler-utils qpdf mupdf-tools python3 python3-olefile
  kicad-demos
  zenity locales
)
# `make fuzz` also needs clang and its libFuzzer runtime.
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
# sudo resets the environment, so the non-interactive front end is passed through env.
sudo_cmd=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo env DEBIAN_FRONTEND=noninteractive)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
