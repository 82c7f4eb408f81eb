#!/usr/bin/env bash
# fetch-kernel.sh CACHE_DIR: makes CACHE_DIR hold the Debian kernel that linux-image-amd64 names,
# unpacked (CACHE_DIR/root/lib/modules/RELEASE/), and its ELF image CACHE_DIR/vmlinux, which
# qemu boots directly (PVH entry) much faster than the compressed bzImage. Prints the release.
# Idempotent: nothing is downloaded or unpacked again while the same package is cached.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 CACHE_DIR" >&2; exit 2; }
cache=$1
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

image=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ { print $2; exit }')
[ -n "$image" ] || { echo "fetch-kernel: no kernel package behind linux-image-amd64" >&2; exit 1; }
release=${image#linux-image-}

if [ ! -f "$cache/vmlinux" ] || [ "$(cat "$cache/release" 2>/dev/null)" != "$release" ]; then
    rm -rf "$cache/root" "$cache/vmlinux" "$cache/release"
    deb=$(ls "$cache/${image}_"*.deb 2>/dev/null | head -n1 || true)
    if [ -z "$deb" ]; then
        (cd "$cache" && apt-get download -q "$image" >/dev/null 2>&1)
        deb=$(ls "$cache/${image}_"*.deb | head -n1)
    fi
    dpkg-deb -x "$deb" "$cache/root"

    # The bzImage carries the ELF kernel as one compressed stream after its setup code.
    bz=$cache/root/boot/vmlinuz-$release
    found=
    for magic in 'xz:\xfd7zXZ\x00' 'zstd:\x28\xb5\x2f\xfd' 'gzip:\x1f\x8b\x08'; do
        tool=${magic%%:*}
        for offset in $(LC_ALL=C grep -obUaP "${magic#*:}" "$bz" | cut -d: -f1); do
            if tail -c +$((offset + 1)) "$bz" | "$tool" -dcq 2>/dev/null >"$cache/vmlinux.part";
            [ "$(head -c4 "$cache/vmlinux.part" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
                found=1
                break 2
            fi
        done
    done
    [ -n "$found" ] || { echo "fetch-kernel: no ELF kernel inside $bz" >&2; exit 1; }
    mv "$cache/vmlinux.part" "$cache/vmlinux"
    echo "$release" >"$cache/release"
fi
echo "$release"
