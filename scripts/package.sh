#!/usr/bin/env bash
# Makes dist/ from the linux and win32 builds (make package builds them first):
#   ZornLink-<version>-keil.zip  the Keil tree the driver installs into, with zorn.exe
#   zorn_<version>_amd64.deb     the CLI with its configuration, stand-in firmware, udev rule,
#                                module-load file, manual page, completions and documents
#   zorn-debug-<version>.vsix    the VS Code extension (a `zorn` debugger that runs `zorn dap`)
#   SHA256SUMS
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux=$root/build/linux
win32=$root/build/win32
dist=$root/dist
version=$(sed -n 's/.*kVersion = "\(.*\)";/\1/p' "$win32/generated/ZornVersion.hpp")
linux_version=$(sed -n 's/.*kVersion = "\(.*\)";/\1/p' "$linux/generated/ZornVersion.hpp")
[ -n "$version" ] && [ "$version" = "$linux_version" ] ||
    { echo "package: the linux and win32 builds differ in version ($linux_version, $version)" >&2; exit 1; }

rm -rf "$dist"
mkdir -p "$dist"

# The Keil tree, with the installer and its notes at the top.
stage=$root/build/package/keil
rm -rf "$stage"
mkdir -p "$stage/C51/BIN" "$stage/UV4/conf" "$stage/UV4/Code"
# The binaries go stripped; their debug information stays in the build, linked by name.
debug=$root/build/package/debug
rm -rf "$debug"
mkdir -p "$debug"
strip_into() {
    local binary=$1 target=$2 name=${1##*/}
    i686-w64-mingw32-objcopy --only-keep-debug "$binary" "$debug/$name.debug"
    # A Windows binary needs no symbol table at all: --strip-unneeded would keep the import
    # symbols in it.
    i686-w64-mingw32-objcopy --strip-all \
        --add-gnu-debuglink="$debug/$name.debug" "$binary" "$target/$name"
}
strip_into "$win32/src/agdi/ZornLink.dll" "$stage/C51/BIN"
strip_into "$win32/tools/zorn/zorn.exe" "$stage"
# Windows text files: CR LF line ends, the sample configuration among them.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' -e "s/@ZORN_VERSION@/$version/g" "$1" >"$2"; }
crlf "$root/examples/conf/zorn.ini" "$stage/UV4/conf/zorn.ini"
crlf "$root/examples/conf/Zorn.conf" "$stage/UV4/conf/Zorn.conf"
crlf "$root/packaging/keil/CodeREADME.txt" "$stage/UV4/Code/README.txt"
crlf "$root/packaging/keil/INSTALL.txt" "$stage/INSTALL.txt"
crlf "$root/packaging/keil/install.cmd" "$stage/install.cmd"
zip=ZornLink-$version-keil.zip
(cd "$stage" && cmake -E tar cf "$dist/$zip" --format=zip --mtime=2000-01-01 -- *)

# The Debian package, from the linux build's install rules.
rm -rf "$root/build/package/deb"
(cd "$linux" && cpack -G DEB -B "$root/build/package/deb" >/dev/null)
cp "$root/build/package/deb/"zorn_*_amd64.deb "$dist/"

# The VS Code extension that runs `zorn dap`, packed by vsce (installed by install-deps.sh).
vsix=zorn-debug-$(node -p 'require(process.argv[1]).version' "$root/vscode/package.json").vsix
(cd "$root/vscode" && node_modules/.bin/vsce package --no-dependencies --allow-missing-repository \
    --skip-license -o "$dist/$vsix" >/dev/null)

(cd "$dist" && sha256sum -- *.zip *.deb *.vsix >SHA256SUMS)
ls -l "$dist"
