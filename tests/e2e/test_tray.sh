#!/usr/bin/env bash
# The tray icon in a real XEmbed system tray (trayer): a left click opens the Tray window
# centred under the icon with its top edge on the icon's bottom edge, the next left click
# closes it, a right click does nothing; the icon is drawn in the theme's foreground
# colour; "Open BladeCage" brings back the minimised main window and "Quit" ends the
# program through its normal exit.
source "$E2E_LIB"
e2e_start_x
trayer --edge top --align center --widthtype request --height 24 --SetDockType true \
  >"$E2E_TMP/trayer.log" 2>&1 &
E2E_PIDS+=($!)
e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "pages load" e2e_wait_loaded 5

# The icon: the window the tray embeds, once the tray has given it its size.
icon_id() { xdotool search --all --pid "$APP_PID" --classname '^tray$' 2>/dev/null | head -1; }
icon_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x" "y" "w" "h}'
}
wait_embedded() {
  for _ in $(seq 200); do
    icon=$(icon_id)
    if [ -n "$icon" ] && window_viewable "$icon"; then
      read -r ix iy iw ih <<<"$(icon_geometry "$icon")"
      [ "$iw" -gt 1 ] && [ "$ih" -gt 1 ] && return 0
    fi
    sleep 0.05
  done
  return 1
}
check "the icon is embedded in the tray" wait_embedded
echo "icon at $ix,$iy size ${iw}x$ih"

wait_until() { for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done; return 1; }
hidden() { ! window_viewable "$1"; }
click_icon() { xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click "$1"; }

tray=$(window_id Tray)
check "the Tray window exists, hidden" hidden "$tray"

# Drawn in the light theme's foreground colour (#2e3436) on the tray's own background:
# the filled top-left square of the glyph at tray size.
glyph=$(pixel $((ix + iw * 15 / 64)) $((iy + ih * 15 / 64)))
check "the icon is drawn in the theme's foreground colour (got $glyph)" near "$glyph" "#2e3436" 24

click_icon 1
check "a left click shows the Tray window" wait_until window_viewable "$tray"
# Centred under the icon (330 wide, halves rounded away from zero), top edge on its bottom.
want_x=$(awk -v x="$ix" -v w="$iw" 'BEGIN{v = x + (w - 330) * 0.5; print (v < 0 ? -int(-v + 0.5) : int(v + 0.5))}')
want_y=$((iy + ih))
check "the Tray window is centred under the icon at $want_x $want_y (is $(window_pos "$tray"))" \
  wait_until test "$(window_pos "$tray")" = "$want_x $want_y"
check "the Tray window has the focus" wait_until test "$(xdotool getwindowfocus 2>/dev/null)" = "$tray"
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

# "Open BladeCage" brings back the minimised main window.
cage=$(window_id BladeCage)
xdotool windowminimize "$cage"
check "the main window is minimised" wait_until hidden "$cage"
click_icon 1
check "the Tray window opens for its items" wait_until window_viewable "$tray"
read -r tx ty <<<"$(window_pos "$tray")"
# The items below the separator: 6 px padding, 6 + 1 + 6 px of rule, 29 px per item.
xdotool mousemove $((tx + 60)) $((ty + 19 + 29 + 14)) click 1
check "Open BladeCage shows the main window" wait_until window_viewable "$cage"

# "Quit" ends the program with status 0.
if hidden "$tray"; then click_icon 1; wait_until window_viewable "$tray"; fi
read -r tx ty <<<"$(window_pos "$tray")"
xdotool mousemove $((tx + 60)) $((ty + 19 + 2 * 29 + 14)) click 1
ended() { ! kill -0 "$APP_PID" 2>/dev/null; }
check "Quit ends the program" wait_until ended
wait "$APP_PID"
check "exit status 0" test $? -eq 0
finish
