#!/usr/bin/env bash
# installed-deb.sh DEB HEX: installs the .deb into a throw-away root, as `apt install` would put
# it on a machine, and uses it as a new user does: an unprivileged user with an empty home runs
# the installed zorn against the virtual emulator with nothing but the package's own files.
set -euo pipefail
deb=$1
hex=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed-deb: $*" >&2; exit 1; }

# dpkg with its own database below the root; the maintainer scripts run outside a chroot with
# DPKG_ROOT set, and leave the machine alone.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root \
    --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
zorn=$root/usr/bin/zorn
[ -x "$zorn" ] || fail "no /usr/bin/zorn after installing"

# A user of their own: as root the tests run as nobody; otherwise as the caller, whose own
# configuration is kept out by an empty home.
home=$work/home
mkdir -p "$home" "$work/project"
cp "$hex" "$work/project/program.ihx"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody: "$home" "$work/project"
    chmod 755 "$work"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
user() {
    (cd "$work/project" && env -i PATH=/usr/bin:/bin HOME="$home" "${as_user[@]}" "$zorn" "$@")
}
expect() {
    local what=$1
    shift
    user "$@" >"$work/out" 2>"$work/err" || { cat "$work/out" "$work/err" >&2; fail "$what failed"; }
}

expect "zorn config" config
grep -q "^zorn.ini   $root/usr/share/zorn/zorn.ini  \[installed defaults\]" "$work/out" ||
    { cat "$work/out" >&2; fail "zorn config does not name the installed zorn.ini"; }
expect "zorn --sim flash" --sim flash program.ihx --chip KM4013
expect "zorn --sim verify" --sim verify program.ihx --chip KM4013
expect "zorn --sim run --timeout" --sim run --timeout 0.2
expect "zorn --sim read" --sim read code 0 16 --json
grep -q '"data":"02' "$work/out" || { cat "$work/out" >&2; fail "the flashed program does not read back"; }
expect "zorn options --create" options --chip KM4013 --create
[ -f "$work/project/Km40ProjCfg.ini" ] || fail "options --create made no Km40ProjCfg.ini"
# What the user's runs left: the emulator's state and the log in the home, nothing elsewhere.
[ -d "$home/.local/state/zorn/log" ] || fail "no log folder in the user's state folder"
[ -z "$(find "$root/usr" "$root/lib" -newer "$work/dpkg.log" -print -quit)" ] ||
    fail "the runs wrote into the installed tree"
echo "installed-deb: passed"
