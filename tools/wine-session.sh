#!/usr/bin/env bash
# Starts or ends the Wine session that the Windows tests run in.
#   start: a fresh Wine prefix in a temporary folder, reached through the
#          link FOLDER, with Wine's services up, its server kept running
#          between the runs, so each run takes a fraction of a second, and
#          its desktop kept open, as Windows keeps one.
#          ARCH is win64 (the default) or win32, a prefix that, like a
#          32-bit Windows, starts only 32-bit programs; VERSION, when given,
#          is the Windows version the prefix reports (winxp, win7, ...).
#   stop:  the server and the services shut down, the prefix removed.
# Usage: bash tools/wine-session.sh start FOLDER [ARCH [VERSION]]
#        bash tools/wine-session.sh stop FOLDER
set -euo pipefail
action=$1
link=$2
arch=${3:-win64}
version=${4:-}

export WINEPREFIX=$link WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

stop() {
  [ -e "$link" ] || { rm -f "$link"; return 0; }
  if [ -e "$link/keeper.pid" ]; then kill "$(cat "$link/keeper.pid")" 2>/dev/null || true; fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$(readlink -f "$link")"
  rm -f "$link"
}

case $action in
  start)
    stop
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/cap2batch-wine.XXXXXX")
    ln -s "$prefix" "$link"
    # The server outlives the runs by a minute, then ends by itself should
    # stop never come. Started here with no output to hold: the services that
    # wineboot starts inherit it, and a test runner waiting for the end of a
    # test's output would wait for them.
    WINEARCH=$arch wineserver -p60 </dev/null >/dev/null 2>&1
    WINEARCH=$arch wineboot --init </dev/null >/dev/null 2>&1
    if [ -n "$version" ]; then
      winecfg -v "$version" </dev/null >/dev/null 2>&1
    fi
    # Wine closes its desktop soon after the last program that uses it has
    # ended, and a program that then opens a window (PlaySound does, for its
    # sound devices) starts a new one. Without a display that start fails,
    # and the program first waits 10 seconds for it: the chime of a run
    # would come late, or be cut. So a command prompt keeps the desktop
    # open, as Windows keeps its own: it reads its commands from a FIFO whose
    # writer only sleeps, and ends when that writer does, at stop or, should
    # stop never come, after an hour. Its first command tells that it runs.
    mkfifo "$prefix/commands"
    wine cmd.exe /q /k <"$prefix/commands" >/dev/null 2>&1 &
    sleep 3600 >"$prefix/commands" 2>/dev/null </dev/null &
    echo $! >"$prefix/keeper.pid"
    echo "echo.>\"Z:$prefix/desktop-kept\"" >"$prefix/commands"
    for _ in $(seq 600); do
      [ -e "$prefix/desktop-kept" ] && break
      sleep 0.1
    done
    [ -e "$prefix/desktop-kept" ] || { echo "$0: Wine's desktop could not be kept open" >&2; exit 1; }
    # The boot's desktop may have closed before the prompt came: a program
    # that asks for the desktop's window starts it anew, once, here.
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start FOLDER [ARCH [VERSION]] | stop FOLDER" >&2
    exit 2
    ;;
esac
