#!/usr/bin/env bash
# boot.sh --kernel-dir CACHE_DIR --initrd FILE --log LOG [--mem MB] [--share TAG=PATH[:ro]] ...
#         [--timeout S] [-- QEMU_ARG ...]
# Boots the kernel that fetch-kernel.sh left in CACHE_DIR with the initramfs under qemu (TCG, one
# CPU, no network, console on LOG). Each share is a 9p export the guest mounts by its tag.
# The guest reports its result by printing "guest-exit-status: N" on the console before it
# powers off; that N is the exit status here. A guest that outlives the timeout is killed
# (status 124); one that stops without reporting gives status 125.
set -euo pipefail
usage() { echo "usage: $0 --kernel-dir DIR --initrd FILE --log LOG [--mem MB] [--share TAG=PATH[:ro]]... [--timeout S] [-- QEMU_ARG...]" >&2; exit 2; }
kdir= initrd= log= mem=256 timeout=600 shares=()
while [ $# -gt 0 ]; do
    case $1 in
    --kernel-dir) kdir=$2 ;;
    --initrd) initrd=$2 ;;
    --log) log=$2 ;;
    --mem) mem=$2 ;;
    --share) shares+=("$2") ;;
    --timeout) timeout=$2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[ -n "$kdir" ] && [ -n "$initrd" ] && [ -n "$log" ] || usage
[ -f "$kdir/vmlinux" ] || { echo "boot: no $kdir/vmlinux (run fetch-kernel.sh)" >&2; exit 1; }

virtfs=()
for share in "${shares[@]}"; do
    tag=${share%%=*} path=${share#*=} opts=
    case $path in *:ro) path=${path%:ro} opts=,readonly=on ;; esac
    virtfs+=(-virtfs "local,path=$path,mount_tag=$tag,security_model=none,multidevs=remap$opts")
done

# SMAP stays off: under TCG it makes the guest kernel fault on 32-bit returns to user space.
: >"$log"
status=0
timeout -k 5 "$timeout" qemu-system-x86_64 -accel tcg -cpu max,-smap -m "$mem" -smp 1 \
    -no-reboot -nic none -display none -monitor none -serial "file:$log" \
    -kernel "$kdir/vmlinux" -initrd "$initrd" \
    -append "console=ttyS0 rdinit=/init panic=-1 quiet" \
    "${virtfs[@]}" "$@" </dev/null || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "boot: the guest did not finish within ${timeout}s (console: $log)" >&2
    exit 124
fi
[ "$status" -eq 0 ] || { echo "boot: qemu failed with status $status (console: $log)" >&2; exit "$status"; }
result=$(tr -d '\r' <"$log" | sed -n 's/^guest-exit-status: \([0-9]*\)$/\1/p' | tail -n1)
if [ -z "$result" ]; then
    echo "boot: the guest stopped without reporting a result (console: $log)" >&2
    exit 125
fi
exit "$result"
