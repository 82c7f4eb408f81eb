#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: packages that are
# already installed are left alone, and nothing is downloaded when all are present.
set -euo pipefail

# Usage: install-deps.sh [all|zorn|demo]: everything the tests need (default), only what the
# zorn program needs, or that and sdcc for the demo's example program.
set_name=${1:-all}
cli_packages=(build-essential cmake make git libcli11-dev nlohmann-json3-dev libsgutils2-dev libedit-dev help2man)
case $set_name in
zorn) packages=("${cli_packages[@]}") ;;
demo) packages=("${cli_packages[@]}" sdcc) ;;
all) packages=(
  build-essential cmake make git pkg-config
  clang lld libclang-rt-14-dev clang-format
  googletest libbenchmark-dev libcli11-dev nlohmann-json3-dev
  mingw-w64 wine wine64 wine32:i386 xvfb xauth
  sdcc sdcc-ucsim binutils
  libunicorn-dev gcc-arm-none-eabi libnewlib-arm-none-eabi
  libsgutils2-dev libedit-dev
  lintian help2man
  qemu-system-x86 busybox-static imagemagick
) ;;
*) echo "usage: install-deps.sh [all|zorn|demo]" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$set_name" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
