# Shared helpers of the end-to-end tests. Each test sources this file, calls e2e_start_x,
# starts the program with e2e_start_app and checks what it sees. The X server, the agent's
# process and session files and the waits come from tests/shell/x11-session.sh.
set -uo pipefail

E2E_TMP=$(mktemp -d /tmp/bladecage-e2e.XXXXXX)
E2E_PIDS=()
E2E_FAILURES=0
SESSION_TMP=$E2E_TMP
SESSION_PIDS=E2E_PIDS
# shellcheck source=../shell/x11-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../shell/x11-session.sh"

e2e_cleanup() {
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; E2E_FAILURES=$((E2E_FAILURES + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }
finish() {
  e2e_check_glib_messages
  if [ "$E2E_FAILURES" -eq 0 ]; then echo "passed"; exit 0; else echo "$E2E_FAILURES failure(s)"; exit 1; fi
}

# A GLib warning or critical of the program itself ("(bladecage:PID): Gdk-CRITICAL **: ...",
# or "** (bladecage:PID): WARNING **: ..." without a domain) in its standard error is a
# fault of the program; those of the WebKit processes carry their own names.
# e2e_check_glib_messages [FILE]: checks FILE, by default the standard error of the last start.
e2e_check_glib_messages() {
  local err=${1:-$E2E_TMP/app.err}
  [ -s "$err" ] || return 0
  local name
  name=$(basename "${BLADECAGE:-bladecage}")
  if grep -E "^(\*\* )?\(${name}:[0-9]+\): ([A-Za-z0-9_.-]+-)?(CRITICAL|WARNING) \*\*" "$err" >&2; then
    fail "the program logs no GLib warning or critical ($(basename "$err"))"
  else
    echo "ok: the program logs no GLib warning or critical ($(basename "$err"))"
  fi
}

# Starts Xvfb (1920x1080) on a free display and openbox on it, and points DISPLAY at it.
# Without either nothing else can be checked: the test fails and ends here.
e2e_start_x() {
  if ! x11_start 100 "$E2E_TMP/xvfb.log" "$E2E_TMP/openbox.log"; then
    fail "Xvfb and openbox start"
    cat "$E2E_TMP/xvfb.log" "$E2E_TMP/openbox.log" >&2
    exit 1
  fi
  export DISPLAY=$X11_DISPLAY
}

# A system tray for the icon.
start_tray() {
  trayer --edge top --align center --widthtype request --height 24 --SetDockType true \
    >"$E2E_TMP/trayer.log" 2>&1 &
  E2E_PIDS+=($!)
}

# e2e_start_app [ENV=VALUE...]: the program with a temporary home folder; its output in
# $E2E_TMP/app.out and app.err; its process id in APP_PID.
e2e_start_app() {
  mkdir -p "$E2E_TMP/home"
  # The output of an earlier start is about to be replaced.
  e2e_check_glib_messages
  env HOME="$E2E_TMP/home" XDG_DATA_HOME="$E2E_TMP/home/.local/share" \
      XDG_CACHE_HOME="$E2E_TMP/home/.cache" XDG_CONFIG_HOME="$E2E_TMP/home/.config" \
      WEBVIEW_TRACE_LOADS=1 WEBVIEW_CONSOLE=1 NO_AT_BRIDGE=1 "$@" \
      "$BLADECAGE" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
}

# wait_for CMD...: runs CMD until it succeeds (every 50 ms, for up to E2E_WAIT seconds,
# default 20); fails when it never does or the program has ended.
wait_for() { poll_until "${E2E_WAIT:-20}" 0.05 ${APP_PID:+--while-alive "$APP_PID"} "$@"; }

# wait_until CMD...: the same without watching the program, for up to 20 seconds.
wait_until() { poll_until 20 0.05 "$@"; }

# For the waits, which run their command anew each time (a "$(CMD)" among a wait's own
# arguments is read once, before the wait):
# output_is WANT CMD...: whether CMD prints WANT now.
output_is() { local want=$1; shift; [ "$("$@" 2>/dev/null)" = "$want" ]; }
# output_at_least N CMD...: whether CMD prints a number of N or more now.
output_at_least() { local n=$1 got; shift; got=$("$@" 2>/dev/null); [ "${got:-0}" -ge "$n" ] 2>/dev/null; }

# Waits until N pages reported their load (default 5), for up to 15 seconds.
e2e_wait_loaded() { poll_until 15 0.05 --while-alive "$APP_PID" pages_have_loaded "${1:-5}" "$E2E_TMP/app.err"; }

# The X window id of the program's toplevel with this exact title.
# (xdotool's name search ignores case, so compare the names exactly.)
window_id() {
  local id
  for id in $(xdotool search --all --pid "$APP_PID" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}

# "W H" of a window (its client area), "X Y" of its position, and its map state.
window_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w" "h}'; }
window_pos() { xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x" "y}'; }
# Whether the window is on the screen: mapped, and no longer veiled. A window that is shown
# stays veiled (an empty shape, which neither draws it nor takes the pointer's clicks: they
# go to what lies below) until its page has drawn. A hidden window is one that is not
# mapped (window_mapped): a veiled one is on its way in, and a click on the tray icon then
# would close it again.
window_mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! window_mapped "$1"; }
window_viewable() {
  xwininfo -id "$1" -shape 2>/dev/null |
    awk '/Map State: IsViewable/ { mapped = 1 } /Window shape extents:/ { veiled = 1 } END { exit !(mapped && !veiled) }'
}

# The tray icon. icon_id answers the window that the tray embeds; embedded succeeds once
# the tray has mapped it and given it its size, and sets ICON_X, ICON_Y, ICON_W and ICON_H
# to its rectangle on the screen; click_icon [BUTTON] clicks its middle (default button 1).
icon_id() { xdotool search --all --pid "$APP_PID" --classname '^tray$' 2>/dev/null | head -1; }
embedded() {
  local icon
  icon=$(icon_id)
  [ -n "$icon" ] && window_mapped "$icon" || return 1
  read -r ICON_X ICON_Y ICON_W ICON_H < <(xwininfo -id "$icon" | awk '/Absolute upper-left X:/{x=$4}
      /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x" "y" "w" "h}')
  [ "$ICON_W" -gt 1 ] && [ "$ICON_H" -gt 1 ]
}
click_icon() { xdotool mousemove $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2)) click "${1:-1}"; }

# The colour of one screen pixel as "#RRGGBB".
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | awk 'NR==2{print $3}'; }

# near "#RRGGBB" "#RRGGBB" [TOLERANCE]: each channel within the tolerance (default 6).
near() {
  local a=${1#\#} b=${2#\#} t=${3:-6}
  for i in 0 2 4; do
    local x=$((16#${a:$i:2})) y=$((16#${b:$i:2}))
    local d=$((x > y ? x - y : y - x))
    [ "$d" -le "$t" ] || return 1
  done
}
