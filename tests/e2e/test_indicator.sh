#!/usr/bin/env bash
# With CLAUDE_CONFIG_DIR pointing at session files of live processes, the program places
# the indicator flush with the right edge of the primary monitor's work area, centred
# vertically, and shows it, also over a focused full-screen window.
source "$E2E_LIB"
e2e_start_x
config="$E2E_TMP/agent"
mkdir -p "$config/sessions"
start_claude_process; pid=$CLAUDE_PID
now=$(($(date +%s) * 1000))
write_session "$config/sessions" "$pid.json" "$pid" "s-1" "/home/dev/project" busy "$now" "first"
e2e_start_app CLAUDE_CONFIG_DIR="$config"
check "pages load" e2e_wait_loaded 5

id=$(window_id Indicator)
check "indicator exists" test -n "$id"
check "indicator is shown" wait_for window_viewable "$id"
# 1920 x 1080 screen, openbox without panels: the work area is the whole screen.
at_right_edge() { test "$(window_pos "$id")" = "1892 480"; }
check "indicator at the right edge, centred vertically" wait_for at_right_edge

# A focused full-screen window (all red) leaves the indicator over it, where it was.
/usr/bin/python3 "$(dirname "$E2E_LIB")/fullscreen_window.py" "#FF0000" &
E2E_PIDS+=($!)
screen_is_red() { near "$(pixel 960 1000)" "#FF0000" 4 && near "$(pixel 1880 540)" "#FF0000" 4; }
check "a full-screen window covers the screen" wait_for screen_is_red
full=$(xdotool search --name '^Full screen$' | head -1)
fullscreen_focused() {
  [[ $(xprop -id "$full" _NET_WM_STATE) == *_NET_WM_STATE_FULLSCREEN* ]] && [ "$(xdotool getwindowfocus)" = "$full" ]
}
check "the full-screen window has the focus" wait_for fullscreen_focused
indicator_over_it() { ! near "$(pixel 1900 540)" "#FF0000" 40 && test "$(window_pos "$id")" = "1892 480"; }
check "the indicator stays over the full-screen window, in its place" wait_for indicator_over_it
# A click on the full-screen window raises it; the indicator stays over it.
xdotool mousemove 500 500 click 1
check "the full-screen window keeps the focus" wait_for fullscreen_focused
check "the indicator stays over it after the click" indicator_over_it
[ -n "${E2E_SCREENSHOT:-}" ] && import -window root "$E2E_SCREENSHOT"
kill -TERM "$APP_PID"; wait "$APP_PID"
check "exit status 0" test $? -eq 0
finish
