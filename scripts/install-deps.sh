#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Idempotent; runs apt-get update at most once per call.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686
  liblua5.4-dev lua5.4 luajit python3
  libpixman-1-dev libcairo2-dev
  libgmp-dev libssl-dev python3-cryptography python3-numpy libfftw3-dev zlib1g-dev libdeflate-dev gzip zip unzip bc
  libjpeg-dev libjpeg-turbo-progs
  libgsm1-dev libgsm-tools sox pulseaudio
  libosmesa6-dev
  wine wine32 xvfb xauth imagemagick libx11-6 libxfixes3
  curl apache2-utils wrk socat
  libsdl2-dev xdotool xclip x11-utils xfonts-base
)

# wine32 lives in the i386 architecture.
needs_i386() { ! dpkg --print-foreign-architectures | grep -qx i386; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if needs_i386; then dpkg --add-architecture i386; fi
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
