#!/usr/bin/env bash
# win32-tests.sh: runs the win32 preset's tests (build/win32, already built) under 32-bit wine
# in a qemu guest, for machines whose kernel cannot execute 32-bit programs. The guest boots a
# Debian kernel, takes this machine's root file system read-only and runs the tests there; the
# kernel and the wine prefix are cached in ZORN_CACHE_DIR (default ~/.cache/zorn).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$source_dir/build/win32
cache=${ZORN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorn}
mkdir -p "$cache" "$build/guest"
cache=$(cd "$cache" && pwd)
run=$build/guest
rm -f "$run/tests.log" "$run/console.log" "$run/wine.log" "$run/ps.log" "$run/xvfb.log"

start=$(date +%s)
release=$("$here/fetch-kernel.sh" "$cache/guest-kernel")
initramfs=$run/initramfs.cpio.gz
if ! [ "$initramfs" -nt "$here/win32-tests-init.sh" ] || ! [ "$initramfs" -nt "$cache/guest-kernel/vmlinux" ]; then
    "$here/make-initramfs.sh" --kernel-dir "$cache/guest-kernel" --modules "9p 9pnet_virtio virtio_pci" \
        --init "$here/win32-tests-init.sh" -o "$initramfs"
fi
printf 'BUILD_DIR=%q\nCACHE_DIR=%q\nSOURCE_DIR=%q\n' "$build" "$cache" "$source_dir" >"$run/job.env"
echo "test-win32: kernel $release, initramfs ready ($(($(date +%s) - start))s); booting the guest"

# The guest writes its log straight into the build directory; show it as it grows.
: >"$run/tests.log"
"$here/boot.sh" --kernel-dir "$cache/guest-kernel" --initrd "$initramfs" \
    --log "$run/console.log" --mem 1536 --timeout "${ZORN_GUEST_TIMEOUT:-1800}" \
    --share hostroot=/:ro --share "build=$build" --share "programs=$build" --share "cache=$cache" &
guest=$!
tail -n +1 -f --pid="$guest" "$run/tests.log"
status=0
wait "$guest" || status=$?

summary=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' \
    "$run/tests.log" | tail -n1)
if [ -n "$summary" ]; then
    read -r failed total <<<"$summary"
    echo "test-win32 (i686, 32-bit wine in the guest): $((total - failed)) passed, $failed failed" \
         "($(($(date +%s) - start))s)"
else
    echo "test-win32: the guest ran no tests; its console:" >&2
    tail -n 30 "$run/console.log" >&2
fi
exit "$status"
