#!/bin/sh
# Runs one test command with a host file system linked into this test run's Wine prefix,
# for faults that a Windows program cannot make for itself:
#   fulldisk  a 1 MiB tmpfs, seen as C:\corvia-fulldisk (SETUP_FULL_DISK); the test fills it
#   readonly  a folder seen twice: writable as C:\corvia-medium-rw (SETUP_MEDIUM_WRITABLE)
#             and through a read-only bind mount as C:\corvia-medium-ro (SETUP_MEDIUM_READONLY)
# Mounting needs root. Without it the test is skipped (exit 77), except under CI, where a
# skip is a failure. Whatever happens, the mounts and links are removed afterwards.
# usage: mounted-run.sh fulldisk|readonly STATE_DIR WORK_DIR COMMAND...
set -u
kind=$1 state=$2 work=$3
shift 3
drive_c="$state/prefix/drive_c"

skip() {
    echo "SKIPPED: $1"
    if [ -n "${CI:-}" ]; then
        echo "CI is set: a skipped test counts as failed"
        exit 1
    fi
    exit 77
}

is_mounted() { mountpoint -q "$1" 2>/dev/null; }

release() {
    rm -f "$drive_c/corvia-fulldisk" "$drive_c/corvia-medium-rw" "$drive_c/corvia-medium-ro"
    for point in "$work/ro" "$work/mnt"; do
        if is_mounted "$point"; then
            umount "$point" 2>/dev/null || umount -l "$point"
        fi
    done
    # Only what is no longer mounted is removed.
    is_mounted "$work/ro" || is_mounted "$work/mnt" || rm -rf "$work"
}

case "$kind" in
fulldisk | readonly) ;;
*)
    echo "usage: $0 fulldisk|readonly STATE_DIR WORK_DIR COMMAND..." >&2
    exit 2
    ;;
esac
if [ ! -d "$drive_c" ]; then
    echo "no Wine prefix at $state/prefix: the wine fixture did not run"
    exit 1
fi

# A run killed before its trap left something behind: clear it first.
release
trap release EXIT
trap 'exit 130' INT TERM HUP

[ "$(id -u)" = 0 ] || skip "mounting a file system needs root"
command -v mountpoint >/dev/null || skip "mountpoint (util-linux) is missing"
mkdir -p "$work"

if [ "$kind" = fulldisk ]; then
    mkdir -p "$work/mnt"
    out=$(mount -t tmpfs -o size=1m,mode=0777 corvia-fulldisk "$work/mnt" 2>&1) || skip "mount of a tmpfs failed: $out"
    ln -s "$work/mnt" "$drive_c/corvia-fulldisk"
    export SETUP_FULL_DISK='C:\corvia-fulldisk'
    df -k "$work/mnt"
else
    mkdir -p "$work/rw" "$work/ro"
    out=$(mount --bind "$work/rw" "$work/ro" 2>&1) || skip "bind mount failed: $out"
    out=$(mount -o remount,ro,bind "$work/ro" 2>&1) || skip "read-only remount failed: $out"
    ln -s "$work/rw" "$drive_c/corvia-medium-rw"
    ln -s "$work/ro" "$drive_c/corvia-medium-ro"
    export SETUP_MEDIUM_WRITABLE='C:\corvia-medium-rw' SETUP_MEDIUM_READONLY='C:\corvia-medium-ro'
fi

"$@"
status=$?
exit $status
