#!/bin/sh
# Starts or stops what one test run shares: a fresh Wine prefix with a persistent
# wineserver, and an Xvfb display for message boxes. Everything is stopped by its
# own PID or prefix; nothing is killed by name. Stopping also removes the prefix:
# each one holds some 1.3 GB of system DLLs, and a machine running both presets and
# the release tests should not need room for all of them at once.
# usage: session.sh start|stop STATE_DIR
set -eu
action=$1
state=$2
export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -n "${LC_ALL:-}" ] || export LC_ALL=C.UTF-8

stop_wine() {
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        # The server writes the registry as it ends: let it finish before the prefix goes.
        wineserver -w 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
}

stop() {
    stop_wine
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
    rm -f "$state/display"
}

# Says which step failed and what Wine and the disk said, so that a failed start on a
# build machine explains itself; then stops what was started.
fail() {
    echo "Wine session did not start: $1"
    for log in wineserver.log wineboot.first.log wineboot.log xvfb.log; do
        if [ -s "$state/$log" ]; then
            echo "--- last lines of $state/$log"
            tail -n 20 "$state/$log"
        fi
    done
    echo "--- free space"
    df -h "$state" 2>&1 || true
    stop
    exit 1
}

# A fresh prefix with a persistent server: it keeps each test's start-up short.
# Started apart from this script's output, because CTest waits until its pipes close.
make_prefix() {
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >"$state/wineserver.log" 2>&1 || return 1
    wineboot -i >"$state/wineboot.log" 2>&1
}

case "$action" in
start)
    stop
    mkdir -p "$state"
    rm -f "$state/wineboot.first.log"
    # -displayfd picks a free display number and writes it once the server is ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" \
        </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    i=0
    while [ ! -s "$state/display" ]; do
        i=$((i + 1))
        [ $i -le 100 ] || fail "Xvfb wrote no display number within 10 s"
        sleep 0.1
    done
    export DISPLAY=":$(tr -d '\n' <"$state/display")"
    printf '%s' "${DISPLAY#:}" >"$state/display"
    # Creating a prefix is the one step that has failed on a loaded machine: try it once more
    # from nothing before giving up.
    if ! make_prefix; then
        cp "$state/wineboot.log" "$state/wineboot.first.log" 2>/dev/null || true
        echo "Creating the Wine prefix failed once; trying again with a fresh one"
        stop_wine
        make_prefix || fail "creating the prefix failed twice (wineboot -i)"
    fi
    # Without a window manager on Xvfb, Wine waits for one each time a box closes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$state/wineboot.log" 2>&1 ||
        fail "registry setting for the X11 driver"
    # A crash ends the program at once instead of waiting in Wine's debugger.
    for view in 32 64; do
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' \
            /reg:$view /f >>"$state/wineboot.log" 2>&1 || fail "registry setting for the debugger ($view-bit)"
    done
    # The product needs .NET Framework 4; a machine has it unless a test takes it away.
    for view in 32 64; do
        wine reg add 'HKLM\SOFTWARE\Microsoft\NET Framework Setup\NDP\v4\Full' /v Install /t REG_DWORD /d 1 \
            /reg:$view /f >>"$state/wineboot.log" 2>&1 || fail "registry setting for .NET Framework 4 ($view-bit)"
    done
    # Wine's own faces (Debian's fonts-wine: Tahoma for dialog text, Marlett for the caption
    # buttons) lie in /usr/share/wine/fonts, where Debian 12's Wine does not look for them;
    # it does look in the prefix's Fonts folder. Without them boxes fall back to other faces.
    for font in /usr/share/wine/fonts/*.ttf; do
        if [ -f "$font" ]; then ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/" || true; fi
    done
    echo "Wine prefix $WINEPREFIX ready on display $DISPLAY"
    ;;
stop)
    stop
    echo "Wine session stopped"
    ;;
*)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
