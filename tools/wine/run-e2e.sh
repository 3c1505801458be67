#!/bin/sh
# The Windows builds end to end under Wine: setup.exe, the one-click
# installation through Wine's spooler, the uninstaller, in English and
# Chinese, with screenshots of the dialogs.
#
#   tools/wine/run-e2e.sh [--build-dir DIR] [--no-build] [GROUP...]
#
# DIR is the host build tree (default build/host; configured and built with
# the host preset when it is missing). Groups: setup, install-x64-en,
# install-x86-zh, quiet-x64, msi-x64, msi-x86 (default: all, side by side).
# Screenshots, Wine traces and a summary per group go to DIR/wine-artifacts.
# Needs wine (wine64 and wine32), Xvfb, ImageMagick's import, localedef and
# python3 (the msi groups also msitools); exits with 77 (skipped) when one
# of the others is missing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host"
make=1
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
    --no-build) make=0; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) break ;;
    esac
done

for tool in wine wineserver Xvfb import localedef python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-e2e: $tool is not installed; skipped" >&2
        exit 77
    fi
done

if [ "$make" = 1 ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        (cd "$root" && cmake --preset host >/dev/null)
    fi
    cmake --build "$build" -j "$(nproc)" --target wine_e2e_inputs
fi

vendor=$(sed -n 's/^QEL_USB_VENDOR_ID:STRING=//p' "$build/CMakeCache.txt")
exec python3 "$root/tools/wine/e2e.py" \
    --setup "$build/windows/setup/bin/setup.exe" \
    --payload "$build/package/payload.zip" \
    --probe64 "$build/tests/wine/qelprobe-x64.exe" \
    --probe32 "$build/tests/wine/qelprobe-x86.exe" \
    --msi "$build/windows/msi/pos-printer-driver.msi" \
    --msi-later "$build/tests/wine/msi-later/pos-printer-driver.msi" \
    --vendor "${vendor:-C0DE}" \
    --artifacts "$build/wine-artifacts" \
    --locales "$build/wine-locales" \
    "$@"
