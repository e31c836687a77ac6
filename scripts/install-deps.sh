#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need.
# The single list of the system's dependencies; run as root or with sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git patch iproute2
  clang-14 libclang-rt-14-dev
  # application framework and its system codecs
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev libxtst-dev libasound2-dev
  libgl-dev libgl1-mesa-dri libglu1-mesa-dev
  libvorbis-dev libogg-dev libflac-dev libpng-dev libjpeg-dev zlib1g-dev
  # media, network, storage
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libcurl4-openssl-dev libssl-dev
  libssl3   # its legacy provider holds Blowfish, which enciphered recordings use
  libmosquitto-dev libmosquittopp-dev mosquitto
  libsqlite3-dev libboost-dev libboost-system-dev
  nlohmann-json3-dev libexpat1-dev
  libhidapi-dev
  libegl-dev libgles-dev libegl1-mesa-dev libgles2-mesa-dev
  libisofs-dev libburn-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick openssl lua5.4
  openbox   # a window manager on a test's own X server, for what only a framed window shows
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "dependencies installed"
