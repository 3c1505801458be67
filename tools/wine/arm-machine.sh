#!/bin/sh
# An emulated Debian 12 machine for the ARM64 or ARM builds under Wine: a
# debootstrap root (arm64 or armhf) with Debian's Wine 8, its fonts and the
# two locales the runs use, run through qemu-user with binfmt_misc.
#
#   tools/wine/arm-machine.sh CACHE ARCH     ARCH: arm64 or armhf
#
# Prints the root folder on its last line, and what it does on standard
# error. CACHE "" stands for the machine's cache, outside every checkout:
# $QEL_ARM_WINE_CACHE, or ${XDG_CACHE_HOME:-/var/cache}/qel/arm-wine. A
# root (made by arm-root.sh, about 4 minutes) is kept in CACHE/ARCH-KEY,
# KEY a hash of its inputs (suite, architecture, mirror, packages) and of
# arm-root.sh; CACHE/qemu holds qemu-user 10 from bookworm-backports, only
# downloaded and unpacked with an apt state of its own (the machine's apt
# sources stay as they are): Debian 12's qemu 7.2 makes every 32-bit ARM Wine
# process spin for about a minute in qemu's address-space search. The
# binfmt_misc handlers qel-aarch64 and qel-arm are registered with the F flag
# (the interpreter is opened at registration, so it works inside the roots)
# and stay registered until the machine restarts. Roots of older inputs stay
# in CACHE until removed by hand.
#
# Exit code 77 (skipped) where the machine cannot register binfmt handlers,
# or debootstrap is missing or this is not root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-}
arch=${2:-}
[ -n "$cache" ] || cache=${QEL_ARM_WINE_CACHE:-${XDG_CACHE_HOME:-/var/cache}/qel/arm-wine}
suite=bookworm

skip() {
    echo "arm-machine: $*; skipped" >&2
    exit 77
}
now() { date +%s.%N; }
since() { awk "BEGIN{printf \"%.0f\", $(now) - $1}"; }
say() { echo "arm-machine: $*" >&2; }

case "$arch" in
arm64) qemu=qemu-aarch64 handler=qel-aarch64 packages="wine wine64"
       magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' ;;
armhf) qemu=qemu-arm handler=qel-arm packages="wine wine32"
       magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' ;;
*) echo "usage: $0 CACHE arm64|armhf" >&2; exit 2 ;;
esac
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
packages="$packages fonts-wqy-microhei fonts-wine locales"

[ "$(id -u)" = 0 ] || skip "making and entering the Debian roots needs root"
command -v debootstrap >/dev/null 2>&1 || skip "debootstrap is not installed"
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e $binfmt/register ]; then
    mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null || skip "binfmt_misc cannot be mounted here"
fi
[ -w $binfmt/register ] || skip "binfmt handlers cannot be registered here"

# The Debian mirrors this machine's apt already uses.
apt_uris() {
    grep -rhoE '^(URIs:|deb) +[a-z]+://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
        awk '{print $2}'
}
mirror=$(apt_uris | grep -E '/debian/?$' | head -n 1)
security=$(apt_uris | grep -E '/debian-security/?$' | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# qemu-user 10 (static binaries), fetched once; the runs for both
# architectures may ask at the same time.
interpreter=$cache/qemu/usr/bin/$qemu
exec 9>"$cache/qemu.lock"
flock 9
if [ ! -x "$interpreter" ]; then
    started=$(now)
    say "downloading qemu-user from $suite-backports into $cache/qemu"
    state=$cache/qemu-apt
    rm -rf "$state" "$cache/qemu.new"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    echo "deb $mirror $suite-backports main" >"$state/sources.list"
    set -- -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Debug::NoLocking=1
    apt-get "$@" update -qq >/dev/null
    (cd "$state" && apt-get "$@" download -qq qemu-user 2>&1 | grep -v 'unsandboxed' >&2 || true)
    dpkg-deb -x "$state"/qemu-user_*.deb "$cache/qemu.new"
    # Only the two emulators are kept (the package holds some thirty).
    find "$cache/qemu.new/usr/bin" -type f ! -name qemu-aarch64 ! -name qemu-arm -delete
    rm -rf "$cache/qemu" "$state"
    mv "$cache/qemu.new" "$cache/qemu"
    say "qemu-user $("$interpreter" --version | head -n 1 | awk '{print $3}') unpacked in $(since "$started") s"
fi
flock -u 9

# The handler, once registered, stays: it holds the qemu-user 10 it opened
# at registration (F flag), whichever cache that came from, and removing it
# would fail the programs that runs beside this one start meanwhile (two
# checkouts with caches of their own). Only a disabled one is replaced.
if [ -e $binfmt/$handler ] && [ "$(head -n 1 $binfmt/$handler)" != enabled ]; then
    echo -1 >$binfmt/$handler
fi
if [ ! -e $binfmt/$handler ]; then
    printf '%s' ":$handler:M:0:$magic:$mask:$interpreter:FP" >$binfmt/register ||
        skip "the binfmt handler $handler cannot be registered"
fi

# The root is kept under a key made of its inputs and the recipe that makes
# it (arm-root.sh), so a second checkout reuses it and a changed input makes
# a new one. It is made aside in a temporary folder and renamed into place
# when complete, under a lock of its key, so two checkouts at once make it
# once and never see half a root.
inputs="$suite $arch $mirror $security packages: $packages locales: en_US zh_CN"
key=$({ echo "$inputs"; cat "$here/arm-root.sh"; } | sha256sum | cut -c 1-16)
root=$cache/$arch-$key
exec 8>"$root.lock"
if ! flock -n 8; then
    say "$arch: another run is making this root; waiting for it"
    flock 8
fi
if [ ! -d "$root" ]; then
    say "$arch: no root for these inputs in $cache; making one (about 4 minutes, once per machine)"
    started=$(now)
    rm -rf "$cache/.$arch-$key".*
    new=$(mktemp -d "$cache/.$arch-$key.XXXXXX")
    chmod 755 "$new"
    sh "$here/arm-root.sh" "$new" "$arch" "$suite" "$mirror" "$security" "$cache/$arch" $packages ||
        { rm -rf "$new"; exit 1; }
    echo "$inputs" >"$new/.qel-inputs"
    mv -T "$new" "$root"
    say "$arch: root made in $(since "$started") s: $root"
fi
flock -u 8
echo "$root"
