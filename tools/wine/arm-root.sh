#!/bin/sh
# Makes one Debian root for the ARM runs under Wine in an empty folder NEW:
# debootstrap (minbase), then Debian's Wine, its fonts and the two locales
# the runs use, installed inside it in a mount namespace of its own (its
# mounts vanish with the namespace). Called by arm-machine.sh, which keys
# the cached roots by this file and its arguments: whatever changes the
# root belongs here or in the arguments.
#
#   tools/wine/arm-root.sh NEW ARCH SUITE MIRROR SECURITY LOGS PACKAGE...
#
# Each step says what it does and how long it took; its whole output goes to
# LOGS-debootstrap.log and LOGS-packages.log, whose end a failure shows.
set -eu
new=$1 arch=$2 suite=$3 mirror=$4 security=$5 logs=$6
shift 6

now() { date +%s.%N; }
since() { awk "BEGIN{printf \"%.0f\", $(now) - $1}"; }
say() { echo "arm-machine: $*" >&2; }
failed() {
    say "$1 failed; the end of its log $2:"
    tail -n 20 "$2" >&2
    exit 1
}

started=$(now)
log=$logs-debootstrap.log
say "$arch: debootstrap $suite (1/3: download and unpack; about 2 minutes)"
debootstrap --arch="$arch" --variant=minbase --foreign "$suite" "$new" "$mirror" >"$log" 2>&1 ||
    failed "debootstrap of $arch" "$log"
say "$arch: debootstrap second stage under qemu (2/3; about 1 minute)"
chroot "$new" /debootstrap/debootstrap --second-stage >>"$log" 2>&1 || failed "debootstrap's second stage of $arch" "$log"
say "$arch: debootstrap done in $(since "$started") s"
printf '%s\n' "deb $mirror $suite main" "deb $mirror $suite-updates main" \
    "deb $security $suite-security main" >"$new/etc/apt/sources.list"
cp /etc/resolv.conf "$new/etc/resolv.conf"

started=$(now)
log=$logs-packages.log
say "$arch: installing $* (3/3; about 2 minutes)"
unshare --mount --propagation private sh -eu -c '
    new=$1; shift
    mount -t proc proc "$new/proc"
    mount --rbind /dev "$new/dev"
    chroot "$new" apt-get update -qq
    chroot "$new" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
    chroot "$new" localedef -i en_US -f UTF-8 en_US.UTF-8
    chroot "$new" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
    chroot "$new" apt-get clean
' sh "$new" "$@" >"$log" 2>&1 || failed "installing Wine in the $arch root" "$log"
rm -rf "$new/var/lib/apt/lists/"*
say "$arch: Wine, fonts and locales installed in $(since "$started") s"
