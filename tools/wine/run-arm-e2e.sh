#!/bin/sh
# The ARM64 and ARM builds end to end under Wine on an emulated Debian 12
# machine (tools/wine/arm-machine.sh): the one-click installation through
# Wine's spooler, the uninstaller, in English and Chinese, with screenshots
# of the dialogs. This machine's Xvfb shows the windows; Wine runs in the
# Debian root through qemu-user, with a throw-away prefix per group.
#
#   tools/wine/run-arm-e2e.sh [--build-dir DIR] [--no-build] [--cache DIR] ARCH [GROUP...]
#
# ARCH is arm64 or arm; the groups default to install-ARCH-en and
# install-ARCH-zh, side by side. DIR is the host build tree (default
# build/host); the Debian roots and qemu are kept in the cache folder
# (default: the machine's, $QEL_ARM_WINE_CACHE or
# ${XDG_CACHE_HOME:-/var/cache}/qel/arm-wine, shared by every checkout) and
# made again only when their inputs change. Screenshots, Wine traces and a summary per group go to
# DIR/wine-artifacts/ARCH. Runs as root; exits with 77 (skipped) where the
# machine cannot register binfmt handlers or a tool is missing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host"
cache=""
make=1
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
    --no-build) make=0; shift ;;
    --cache) cache=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) break ;;
    esac
done
arch=${1:-}
case "$arch" in
arm64) debian=arm64 ;;
arm) debian=armhf ;;
*) echo "usage: $0 [--build-dir DIR] [--no-build] [--cache DIR] arm64|arm [GROUP...]" >&2; exit 2 ;;
esac
shift
[ $# -gt 0 ] || set -- "install-$arch-en" "install-$arch-zh"

for tool in Xvfb import python3 unshare chroot; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-arm-e2e: $tool is not installed; skipped" >&2
        exit 77
    fi
done

if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "run-arm-e2e: no mount namespace can be made here (needs root); skipped" >&2
    exit 77
fi

started=$(date +%s)
machine=$(sh "$root/tools/wine/arm-machine.sh" "$cache" "$debian") || exit $?
echo "run-arm-e2e: $debian machine ready in $(($(date +%s) - started)) s: $machine"

if [ "$make" = 1 ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        (cd "$root" && cmake --preset host >/dev/null)
    fi
    cmake --build "$build" -j "$(nproc)" --target wine_arm_e2e_inputs
fi

vendor=$(sed -n 's/^QEL_USB_VENDOR_ID:STRING=//p' "$build/CMakeCache.txt")
# The X server's socket folder is shared with the root; the mounts live in
# a mount namespace of this run and vanish with it.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
exec unshare --mount --propagation private sh -eu -c '
    machine=$1
    shift
    mount -t proc proc "$machine/proc"
    mount -t sysfs sysfs "$machine/sys"
    mount --rbind /dev "$machine/dev"
    mkdir -p "$machine/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$machine/tmp/.X11-unix"
    exec "$@"' sh "$machine" \
    python3 "$root/tools/wine/e2e.py" \
    --root "$machine" \
    --setup "$build/windows/setup/bin/setup.exe" \
    --payload "$build/package/payload.zip" \
    --probe64 "$build/tests/wine/qelprobe-x64.exe" \
    --probe32 "$build/tests/wine/qelprobe-x86.exe" \
    --probe-arm64 "$build/tests/wine/qelprobe-arm64.exe" \
    --probe-arm "$build/tests/wine/qelprobe-arm.exe" \
    --vendor "${vendor:-C0DE}" \
    --artifacts "$build/wine-artifacts/$arch" \
    --locales "$build/wine-locales" \
    "$@"
