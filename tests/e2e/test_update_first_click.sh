#!/usr/bin/env bash
# The first click on a window that does not accept it only activates the window: with the
# main window focused, a click on the update window's "Remind Me Later" focuses the update
# window and reaches no page; the next click puts the offer off. The main window accepts
# the first click: a click on its blade while the update window has the focus both
# focuses it and reaches its page. The Tray window, focused when the icon opens it, takes
# the click on its item at once.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/update_lib.sh"
tree="$E2E_TMP/BladeCage"
update_scene "$tree"
BLADECAGE="$tree/bin/bladecage"
config="$E2E_TMP/agent"
mkdir -p "$config/sessions"

e2e_start_app CLAUDE_CONFIG_DIR="$config" WEBVIEW_TRACE_INPUT=1
check "all five pages load" e2e_wait_loaded 5
check "Check for Updates… in the just opened Tray window takes its first click" check_for_updates 0
check "the update window shows the offer" wait_until offer_shown
update=$(window_id "Update BladeCage")
cage=$(window_id BladeCage)
focused() { test "$(xdotool getwindowfocus 2>/dev/null)" = "$1"; }
logged() { grep -qF "$1" "$E2E_TMP/app.err"; }
count() { grep -cF "$1" "$E2E_TMP/app.err"; }
check "the update window has the focus" wait_until focused "$update"
# The main window away from the update window, so that neither covers the other's clicks.
xdotool windowmove "$cage" 0 40
clear_of_update() { local x y; read -r x y <<<"$(window_pos "$cage")"; [ $((y + 264)) -lt "$UY" ]; }
check "the main window moves clear of the update window" wait_until clear_of_update

# A session appears: its blade on the main window, the attention light (#FA5572) a 10 px
# square at about (12, 16) in the first card at (32, 32).
start_claude_process
write_session "$config/sessions" "$CLAUDE_PID.json" "$CLAUDE_PID" "s-click" "/home/dev/alpha" waiting \
  "$(($(date +%s) * 1000))" "a"
read -r cx cy <<<"$(window_pos "$cage")"
blade_drawn() {
  local dy
  for dy in $(seq 12 26); do near "$(pixel $((cx + 32 + 17)) $((cy + 32 + dy)))" "#FA5572" 12 && return 0; done
  return 1
}
check "the main window shows the blade" wait_until blade_drawn
check "the update window still has the focus" focused "$update"
xdotool mousemove $((cx + 32 + 86)) $((cy + 32 + 60)) click 1
check "a first click on the main window's blade reaches its page" \
  wait_until logged "webview: command focus_session from cage"
check "and focuses the main window" wait_until focused "$cage"
check "the main window drops no click" lacks logged "webview: first click on cage"

later_x=$((UX + 250)) later_y=$((UY + 386))  # "Remind Me Later"
echo "main window at $cx,$cy; update window at $UX,$UY"
xdotool mousemove "$later_x" "$later_y" click 1
check "the first click on the update window focuses it" wait_until focused "$update"
check "and only activates it" wait_until logged "webview: first click on update only activates it"
check "the update window stays shown" window_viewable "$update"
check "its page got no command" test "$(count "webview: command update_put_off from update")" -eq 0
xdotool mousemove "$later_x" "$later_y" click 1
check "the next click reaches the page" wait_until logged "webview: command update_put_off from update"
check "Remind Me Later hides the update window" wait_until hidden "$update"
check "the command came once" test "$(count "webview: command update_put_off from update")" -eq 1
check "one click was dropped in all" test "$(count "webview: first click on")" -eq 1
import -window root "$E2E_TMP/end.png"
finish
