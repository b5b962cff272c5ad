#!/usr/bin/env bash
# The tray icon in a real XEmbed system tray (trayer): a left click opens the Tray window
# centred under the icon with its top edge on the icon's bottom edge, the next left click
# closes it, a right click does nothing; the icon is drawn in the theme's foreground
# colour; the Tray window closes when the update window that "Check for Updates..." opens
# takes the focus; "Open BladeCage" brings back the minimised main window (and a click on
# the icon right after it took the focus opens the Tray window again), and the main
# window closed from its title bar with its blade; "Quit" ends the program through its
# normal exit. One live session, which the main window and the Tray window both list.
source "$E2E_LIB"
e2e_start_x
start_tray
config="$E2E_TMP/agent"
mkdir -p "$config/sessions"
start_claude_process
write_session "$config/sessions" "$CLAUDE_PID.json" "$CLAUDE_PID" "s-tray" "/home/dev/alpha" waiting \
  "$(($(date +%s) * 1000))" "a"
e2e_start_app CLAUDE_CONFIG_DIR="$config"
check "pages load" e2e_wait_loaded 5

cage=$(window_id BladeCage)
# The session's blade on the main window: its attention light (#FA5572 in the dark
# appearance), a 10 px square at about (12, 16) in the first card at (32, 32).
blade_drawn() {
  local wx wy c
  read -r wx wy < <(window_pos "$cage")
  # One 1x15 column of the screen, read at once: a whole-screen capture per try is too slow
  # on a busy machine.
  while read -r c; do
    near "$c" "#FA5572" 12 && return 0
  done < <(import -window root -crop "1x15+$((wx + 32 + 17))+$((wy + 32 + 12))" -depth 8 txt:- 2>/dev/null |
           awk 'NR > 1 {print $3}')
  return 1
}
check "the main window shows the session's blade" wait_for blade_drawn

wait_embedded() { poll_until 10 0.05 embedded; }
check "the icon is embedded in the tray" wait_embedded
echo "icon at $ICON_X,$ICON_Y size ${ICON_W}x$ICON_H"

tray=$(window_id Tray)
check "the Tray window exists, hidden" hidden "$tray"

# Drawn in the light theme's foreground colour (#2e3436) on the tray's own background:
# the filled top-left square of the glyph at tray size.
# The tray may map the icon before the icon has drawn itself: wait for the colour.
glyph_drawn() {
  glyph=$(pixel $((ICON_X + ICON_W * 15 / 64)) $((ICON_Y + ICON_H * 15 / 64)))
  near "$glyph" "#2e3436" 24
}
wait_until glyph_drawn || true
check "the icon is drawn in the theme's foreground colour (got $glyph)" near "$glyph" "#2e3436" 24

click_icon 1
check "a left click shows the Tray window" wait_until window_viewable "$tray"
# Centred under the icon (330 wide, halves rounded away from zero), top edge on its bottom.
want_x=$(awk -v x="$ICON_X" -v w="$ICON_W" 'BEGIN{v = x + (w - 330) * 0.5; print (v < 0 ? -int(-v + 0.5) : int(v + 0.5))}')
want_y=$((ICON_Y + ICON_H))
check "the Tray window is centred under the icon at $want_x $want_y (is $(window_pos "$tray"))" \
  wait_until output_is "$want_x $want_y" window_pos "$tray"
check "the Tray window has the focus" wait_until output_is "$tray" xdotool getwindowfocus
import -window root "$E2E_TMP/open.png"

click_icon 1
check "a second left click hides it" wait_until hidden "$tray"

# A right click first, then a left click: had the right click toggled the window, the left
# one would close it again.
click_icon 3
click_icon 1
check "a right click does nothing, the next left click opens" wait_until window_viewable "$tray"
click_icon 1
check "closed again" wait_until hidden "$tray"

# The Tray window's items, below its one session row (6 px padding, 46 px of row) and the
# separator (6 + 1 + 6 px of rule), 29 px each; without an offer "Check for Updates..."
# comes first, then "Open BladeCage", then "Quit".
click_item() {
  local tx ty
  read -r tx ty <<<"$(window_pos "$tray")"
  xdotool mousemove $((tx + 60)) $((ty + 6 + 46 + 13 + 29 * $1 + 14)) click 1
}
# Opens the Tray window for its items with one click.
open_tray() { click_icon 1; wait_until window_viewable "$tray"; }

# "Check for Updates..." opens the update window, which takes the focus: the Tray window
# closes instead of staying above it.
check "the Tray window opens for its items" open_tray
import -window root "$E2E_TMP/items.png"
click_item 0
update=$(window_id "Update BladeCage")
check "Check for Updates shows the update window" wait_until window_viewable "$update"
check "the update window has the focus" wait_until output_is "$update" xdotool getwindowfocus
check "the Tray window closed when it lost the focus" wait_until hidden "$tray"
import -window root "$E2E_TMP/update.png"
# Closed from its title bar (the window manager's Alt+F4): it hides.
xdotool key alt+F4
check "the update window closes" wait_until hidden "$update"
# The icon still toggles: shown, then hidden.
click_icon 1
check "a left click shows the Tray window again" wait_until window_viewable "$tray"
check "it has the focus" wait_until output_is "$tray" xdotool getwindowfocus
click_icon 1
check "the next left click hides it" wait_until hidden "$tray"

# "Open BladeCage" brings back the minimised main window.
xdotool windowminimize "$cage"
check "the main window is minimised" wait_until hidden "$cage"
check "the Tray window opens" open_tray
click_item 1
check "Open BladeCage shows the main window" wait_until window_viewable "$cage"
check "the Tray window closed when the main window took the focus" wait_until hidden "$tray"
# A click on the icon at once opens it again: the focus went to a window of the program,
# not to a press on the icon.
click_icon 1
check "a click right after that opens the Tray window" wait_until window_viewable "$tray"
check "it has the focus" wait_until output_is "$tray" xdotool getwindowfocus
click_icon 1
check "the next click hides it" wait_until hidden "$tray"

# Closed from its title bar, the main window comes back with its blade.
timeout 5 xdotool windowactivate --sync "$cage"
check "the main window has the focus" wait_until output_is "$cage" xdotool getwindowfocus
xdotool key alt+F4
check "closing the main window takes it off the screen" wait_until hidden "$cage"
exists() { xwininfo -id "$1" >/dev/null 2>&1; }
check "the program still runs" kill -0 "$APP_PID"
check "the Tray window opens" open_tray
click_item 1
check "Open BladeCage shows the closed main window" wait_until exists "$cage"
check "Open BladeCage maps the closed main window" wait_until window_viewable "$cage"
check "the main window shows its blade again" wait_for blade_drawn
[ -n "${E2E_SCREENSHOT:-}" ] && import -window root "$E2E_SCREENSHOT"

# "Quit" ends the program with status 0.
check "the Tray window opens" open_tray
click_item 2
ended() { ! kill -0 "$APP_PID" 2>/dev/null; }
check "Quit ends the program" wait_until ended
wait "$APP_PID"
check "exit status 0" test $? -eq 0
finish
