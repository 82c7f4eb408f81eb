#!/usr/bin/env bash
# test-kernel.sh BUILD_DIR: the Linux stack end to end on a real kernel. Boots the Debian kernel
# under qemu with the zorn CLI and the emulator's USB device front in an initramfs; the guest
# (tests/kernel/guest-init.sh) plugs the virtual emulator into a dummy USB bus, so usb-storage
# and sg present it as a real USB disk, runs the CLI against it and reports each case. This
# script checks the console log against the table below.
# The kernel is cached in ZORN_KERNEL_CACHE (default ~/.cache/zorn/guest-kernel).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/linux}" && pwd)
cache=${ZORN_KERNEL_CACHE:-$HOME/.cache/zorn/guest-kernel}
work=$build/kernel-test
mkdir -p "$work"
chip=KM4013
zorn=$build/tools/zorn/zorn
front=$build/sim/usbfront/zorn-usb-front
hex=$build/examples/blinky/blinky.ihx
for f in "$zorn" "$front" "$hex"; do
    [ -f "$f" ] || { echo "test-kernel: $f is missing (build the linux preset first)" >&2; exit 1; }
done

"$here/scripts/guest/fetch-kernel.sh" "$cache" >/dev/null

# What the cases expect: the image's first bytes as `zorn read --json` prints them, and the
# address of delay() (static, so only the relocated listing has it).
image_bytes=64
objcopy -I ihex -O binary "$hex" "$work/program.bin"
image_hex=$(head -c "$image_bytes" "$work/program.bin" | od -An -v -tx1 | tr -d ' \n')
break=$(awk '$NF == "_delay:" { print "0x" substr($1, 3); exit }' "${hex%.ihx}.rst")
break_decimal=$((break))
cat >"$work/case.env" <<ENV
CHIP=$chip
IMAGE_BYTES=$image_bytes
BREAK=$break
ENV
# The example built with its debug information, with its source, for a `zorn debug` session.
mkdir -p "$work/debug"
cp "$here/examples/blinky/blinky.c" "$work/debug/"
sdcc -mmcs51 --debug --code-size 0x3FF0 -o "$work/debug/blinky.ihx" "$work/debug/blinky.c"
printf '%s\n' "break delay" "run" "bt" "print fib[5]" "print rounds" "next" "delete" \
    "break blinky.c:97" "continue" "next" "print rounds" >"$work/debug/commands"
printf 'root:x:0:0::/tmp:/bin/sh\nmember:x:1000:1000::/tmp:/bin/sh\noutsider:x:1001:1001::/tmp:/bin/sh\n' >"$work/passwd"
printf 'root:x:0:\nplugdev:x:46:member\nmember:x:1000:\noutsider:x:1001:\n' >"$work/group"

# The programs without their debug information (the guest unpacks the initramfs into its RAM),
# with the shared libraries they need (the initramfs has no others).
strip --strip-debug -o "$work/zorn" "$zorn"
strip --strip-debug -o "$work/zorn-usb-front" "$front"
adds=(--add "$work/zorn:/zorn/zorn" --add "$work/zorn-usb-front:/zorn/zorn-usb-front"
      --add "$(dirname "$zorn")/conf:/zorn/conf" --add "$(dirname "$zorn")/Code:/zorn/Code"
      --add "$hex:/zorn/program.ihx" --add "$work/case.env:/zorn/case.env"
      --add "$work/debug:/zorn/debug"
      --add "$here/packaging/linux/60-zorn.rules:/zorn/60-zorn.rules"
      --add "$work/passwd:/etc/passwd" --add "$work/group:/etc/group")
for lib in $(ldd "$zorn" "$front" | awk '/=>/ { print $3 } /^\t\/.*ld-linux/ { print $1 }' | sort -u); do
    adds+=(--add "$(readlink -f "$lib"):$lib")
done

"$here/scripts/guest/make-initramfs.sh" --kernel-dir "$cache" \
    --modules "dummy_hcd libcomposite usb_f_fs usb_storage sg" "${adds[@]}" \
    --init "$here/tests/kernel/guest-init.sh" -o "$work/initrd.gz"
status=0
"$here/scripts/guest/boot.sh" --kernel-dir "$cache" --initrd "$work/initrd.gz" \
    --log "$work/console.log" --mem 512 --timeout 300 || status=$?
log=$(tr -d '\r' <"$work/console.log")

# case | exit status | a line of its output must match (extended regex)
cases=(
    "first-command|0|result 0, 1 bytes: 00"
    "list|0|\"serial\":\"ZS00000000000001\""
    "list|0|\"vendor\":\"HELIXON\",\"product\":\"USB-MSDC_DISK_A\""
    "list|0|\"vid\":18520,\"pid\":23118,\"hub\":1,\"port\":1,\"path\":\"/dev/sg0\""
    "flash|0|."
    "read-code|0|\"data\":\"$image_hex"
    "run-break|0|\"pc\":$break_decimal[,}]"
    "debug|0|^Breakpoint 1, delay \\(\\) at blinky.c:55$"
    "debug|0|^#1  0x[0-9a-f]{4} in main \\(\\) at blinky.c:98$"
    "debug|0|^\\\$1 = 5$"
    "debug|0|^\\\$2 = 1 '\\\\001'$"
    "debug|0|^56	        __asm nop __endasm;$"
    "debug|0|^Breakpoint 2, main \\(\\) at blinky.c:97$"
    "debug|0|^\\\$3 = 2 '\\\\002'$"
    "unknown-command|1|zorn: error: result 4: CHECK CONDITION, sense 05/20/00"
    "group-member|0|result 0, 1 bytes: 01"
    "no-access|1|zorn: error: no emulator found: /dev/sg[0-9]+: permission denied"
)
passed=0 failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r name want pattern <<<"$row"
    got=$(sed -n "s/^case $name exit=\([0-9]*\)$/\1/p" <<<"$log")
    if [ "$got" = "$want" ] && sed -n "s/^$name| //p" <<<"$log" | grep -Eq -- "$pattern"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name (exit ${got:-none}, want $want, output must match: $pattern)"
        sed -n "s/^$name| /    /p" <<<"$log"
    fi
done
echo "test-kernel: $passed passed, $failed failed (console: $work/console.log)"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
