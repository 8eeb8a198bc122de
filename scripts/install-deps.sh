#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Does nothing when all of them are present already. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libsdl2-dev libopenal-dev libvorbis-dev libopenmpt-dev libcurl4-openssl-dev zlib1g-dev libssl-dev
  libjsoncpp-dev libenet-dev libxxhash-dev libdw-dev libvulkan-dev glslang-tools glslc spirv-tools
  mesa-vulkan-drivers libgl1-mesa-dri libgl1-mesa-dev libegl-dev libepoxy-dev xvfb xauth
  libwebsocketpp-dev libasio-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libfmt-dev libabsl-dev libqoi-dev
  vulkan-validationlayers vulkan-tools mesa-utils sox libsox-fmt-base vorbis-tools
  gettext locales python3 gzip binutils elfutils openssl clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
  run() { sudo "$@"; }
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
run apt-get update -q
run apt-get install -y -q --no-install-recommends "${missing[@]}"
