#!/usr/bin/env bash
# make-initramfs.sh --kernel-dir CACHE_DIR --modules "m1 m2 ..." [--add SRC:DEST ...]
#                   --init SCRIPT -o OUT.cpio.gz
# Packs an initramfs for the kernel that fetch-kernel.sh left in CACHE_DIR: busybox with its
# applets under /bin, the named modules with everything they depend on under /modules (plain
# .ko, listed in load order in /modules.order), the added files, and SCRIPT as /init.
set -euo pipefail
usage() { echo "usage: $0 --kernel-dir DIR --modules \"M ...\" [--add SRC:DEST ...] --init SCRIPT -o OUT" >&2; exit 2; }
kdir= modules= init= out= adds=()
while [ $# -gt 0 ]; do
    case $1 in
    --kernel-dir) kdir=$2 ;;
    --modules) modules=$2 ;;
    --add) adds+=("$2") ;;
    --init) init=$2 ;;
    -o) out=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[ -n "$kdir" ] && [ -n "$init" ] && [ -n "$out" ] || usage
moddir=$(echo "$kdir"/root/lib/modules/*)
[ -d "$moddir" ] || { echo "make-initramfs: no kernel modules under $kdir (run fetch-kernel.sh)" >&2; exit 1; }

stage=$(mktemp -d)
chmod 755 "$stage" # the root of the guest: other users must be able to walk it
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,dev,proc,sys,tmp,modules}
cp /bin/busybox "$stage/bin/busybox"
for applet in $(/bin/busybox --list); do
    [ -e "$stage/bin/$applet" ] || ln -s busybox "$stage/bin/$applet"
done

# Module names use '_' and '-' interchangeably; index the files by the '_' form.
declare -A file_of
while IFS= read -r f; do
    name=${f##*/}; name=${name%%.ko*}
    file_of[${name//-/_}]=$f
done < <(find "$moddir/kernel" -name '*.ko*')
builtin=$(sed 's|.*/||; s|\.ko.*||; s|-|_|g' "$moddir/modules.builtin")

declare -A placed
order=()
add_module() {
    local name=${1//-/_} f tmp dep
    [ -z "${placed[$name]:-}" ] || return 0
    placed[$name]=1
    if grep -qx "$name" <<<"$builtin"; then return 0; fi
    f=${file_of[$name]:-}
    [ -n "$f" ] || { echo "make-initramfs: no module $name in $moddir" >&2; exit 1; }
    tmp=$stage/modules/$name.ko
    case $f in
    *.ko.xz) xz -dc "$f" >"$tmp" ;;
    *.ko.zst) zstd -qdc "$f" >"$tmp" ;;
    *.ko.gz) gzip -dc "$f" >"$tmp" ;;
    *) cp "$f" "$tmp" ;;
    esac
    for dep in $(strings -a "$tmp" | sed -n 's/^depends=//p' | tr , ' '); do
        add_module "$dep"
    done
    order+=("$name")
}
for m in $modules; do add_module "$m"; done
for name in "${order[@]}"; do echo "/modules/$name.ko"; done >"$stage/modules.order"

for pair in "${adds[@]}"; do
    src=${pair%%:*} dest=${pair#*:}
    mkdir -p "$stage/$(dirname "$dest")"
    cp -a "$src" "$stage/$dest"
done
cp "$init" "$stage/init"
chmod 755 "$stage/init"

out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && find . | /bin/busybox cpio -o -H newc -R 0:0 2>/dev/null | gzip -1 >"$out_abs.part")
mv "$out_abs.part" "$out_abs"
