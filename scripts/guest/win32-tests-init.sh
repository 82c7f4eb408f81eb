#!/bin/sh
# /init of the guest that runs the i686 Windows tests: this machine's root file system (9p,
# read-only) becomes the guest's root through chroot, with the build directory and the cache
# directory writable over their own shares and everything wine writes on tmpfs.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r module; do insmod "$module"; done </modules.order

finish() {
    sync
    echo "guest-exit-status: $1"
    poweroff -f
}
share() { # TAG DIR [OPTIONS]
    mkdir -p "$2"
    mount -t 9p -o "trans=virtio,version=9p2000.L,msize=262144${3:+,$3}" "$1" "$2" ||
        { echo "guest: cannot mount the share $1"; finish 1; }
}
share hostroot /host ro,cache=loose
share build /build
share cache /cache
# job.env names the host paths of the shares: BUILD_DIR, CACHE_DIR, SOURCE_DIR.
. /build/guest/job.env

root=/host
# wineboot quietly leaves a broken prefix when tmpfs's default half of the memory runs out.
# The chroot's /tmp and /run are the guest's own, so a source tree the host keeps below them (a
# clone in /tmp) is carried across first, and the shares below go on top afterwards.
mkdir -p /source
mount --bind "$root$SOURCE_DIR" /source
mount -t tmpfs -o size=90% tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root$SOURCE_DIR" "$root$CACHE_DIR"
mount --bind /source "$root$SOURCE_DIR"
# The build directory again (a share of its own), cached: wine maps the test programs, and
# mapped pages of an uncached 9p file can read as zeros. Its guest/ stays uncached, so that
# the logs reach the host as they are written.
share programs "$root$BUILD_DIR" cache=loose
mount --bind /build/guest "$root$BUILD_DIR/guest"
mount --bind /cache "$root$CACHE_DIR"
mount -t tmpfs tmpfs "$root/var/lib/xkb"   # Xvfb compiles its keymaps there
mount --bind /proc "$root/proc"
mount --bind /sys "$root/sys"
mount -t devtmpfs devtmpfs "$root/dev"
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"

chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/tmp/home \
    /bin/bash "$SOURCE_DIR/scripts/guest/win32-tests-run.sh" "$SOURCE_DIR" "$CACHE_DIR" \
    >"/build/guest/tests.log" 2>&1 </dev/null
finish $?
