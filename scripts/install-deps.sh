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
  build-essential cmake make git pkg-config ccache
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
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if [ "$set_name" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ "$set_name" = all ] || exit 0

# From npm, exactly as their lockfiles pin them: the VS Code extension's packaging tool (vsce) and
# the debug adapter tests' client and runner. A copy of the lockfile in node_modules marks a
# folder as installed from that lockfile.
if ! command -v npm >/dev/null; then
  echo "install-deps: installing nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for dir in vscode tests/dap; do
  stamp=$root/$dir/node_modules/.zorn-installed-lock
  if ! cmp -s "$root/$dir/package-lock.json" "$stamp"; then
    echo "install-deps: npm ci in $dir"
    (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$root/$dir/package-lock.json" "$stamp"
  fi
done
