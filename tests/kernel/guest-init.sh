#!/bin/sh
# PID 1 of the kernel test guest: puts the virtual emulator on a dummy USB bus as a real USB
# disk (dummy_hcd + FunctionFS gadget), lets usb-storage and sg find it, runs the zorn CLI
# through the real kernel and reports each case as "case NAME exit=N" followed by its output
# lines prefixed "NAME| ". The host checks them against its table.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
for module in $(cat /modules.order); do
    case $module in
    */usb_storage.ko) insmod "$module" delay_use=0 ;;
    *) insmod "$module" ;;
    esac
done
mount -t configfs none /sys/kernel/config
. /zorn/case.env

# What udev would do with the shipped rule: the group and mode of the emulator's SCSI generic
# nodes.
apply_udev_rule() {
    for sysdev in /sys/class/scsi_generic/*/device; do
        apply_rule_to "/dev/$(basename "$(dirname "$sysdev")")" "$sysdev"
    done
}

apply_rule_to() {
    node=$1 sysdev=$2
    rule=$(grep -v '^#' /zorn/60-zorn.rules)
    vendor=$(echo "$rule" | sed -n 's/.*ATTRS{vendor}=="\([^"*]*\)\*\?".*/\1/p')
    model=$(echo "$rule" | sed -n 's/.*ATTRS{model}=="\([^"*]*\)\*\?".*/\1/p')
    case "$(cat "$sysdev/vendor")" in "$vendor"*) ;; *) return 1 ;; esac
    case "$(cat "$sysdev/model")" in "$model"*) ;; *) return 1 ;; esac
    chgrp "$(echo "$rule" | sed -n 's/.*GROUP="\([^"]*\)".*/\1/p')" "$node"
    chmod "$(echo "$rule" | sed -n 's/.*MODE="\([^"]*\)".*/\1/p')" "$node"
}

run_case() {
    name=$1
    shift
    "$@" >/tmp/out 2>&1
    echo "case $name exit=$?"
    sed "s/^/$name| /" /tmp/out
}

wait_for_disk() {
    for _ in $(seq 300); do
        [ -e /sys/class/scsi_generic/sg0/device/vendor ] && [ -e /dev/sg0 ] && return 0
        sleep 0.1
    done
    return 1
}

ZORN_SIM_STATE=/tmp/emulator.state ZORN_SIM_CHIP=$CHIP ZORN_SIM_FIRMWARE=none \
    /zorn/zorn-usb-front >/tmp/front.log 2>&1 &
if wait_for_disk; then
    echo "guest: emulator disk attached"
else
    echo "guest: the emulator's disk did not appear"
    cat /tmp/front.log
fi
apply_udev_rule
ls -l /dev/sg*

# Nothing but the kernel's INQUIRY has talked to the disk: its first vendor command meets the
# unit attention of the fresh attach.
run_case first-command /zorn/zorn send F0010000000000000000000000004858 --in 1
run_case list /zorn/zorn list --json
run_case flash /zorn/zorn flash /zorn/program.ihx --chip "$CHIP"
apply_udev_rule # the emulator came back with firmware: a new node
run_case read-code /zorn/zorn read code 0 "$IMAGE_BYTES" --json
run_case run-break /zorn/zorn run --break "$BREAK" --json
run_case debug /zorn/zorn debug --chip "$CHIP" --batch -x /zorn/debug/commands /zorn/debug/blinky.ihx
run_case unknown-command /zorn/zorn send FD770000000000000000000000004858
run_case group-member su -s /bin/sh member -c "/zorn/zorn send F0010000000000000000000000004858 --in 1"
run_case no-access su -s /bin/sh outsider -c "/zorn/zorn read code 0 16"
echo "front log:"
sed 's/^/front| /' /tmp/front.log
echo "guest-exit-status: 0"
poweroff -f
