#!/usr/bin/env bash
# The indicator and its hover card as floating panels: both stay above, on every desktop,
# out of the taskbar and pager and without the input focus; resting the pointer on the
# second light shows that session's card beside the indicator, moving onto the card keeps
# it, leaving hides it, and it has the same hints when shown again; a click on a light
# leaves the focus where it was.
source "$E2E_LIB"
e2e_start_x
config="$E2E_TMP/agent"
mkdir -p "$config/sessions"
start_claude_process; p1=$CLAUDE_PID
start_claude_process; p2=$CLAUDE_PID
now=$(($(date +%s) * 1000))
# Sorted attention first: the second light is the working session "beta".
write_session "$config/sessions" "$p1.json" "$p1" "s-1" "/home/dev/alpha" idle "$now" "one"
write_session "$config/sessions" "$p2.json" "$p2" "s-2" "/home/dev/beta" busy "$now" "two"
e2e_start_app CLAUDE_CONFIG_DIR="$config" WEBVIEW_TRACE_EVENTS=1
check "pages load" e2e_wait_loaded 5

# Waits up to 10 s for a command to succeed.
wait_for() { poll_until 10 0.05 "$@"; }
# Holds for a whole second (longer than the 300 ms hide delay), checked again and again.
holds() {
  local end=$(($(date +%s%N) + 1000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do "$@" || return 1; sleep 0.05; done
}

indicator=$(window_id Indicator)
card=$(window_id "Blade details")
cage=$(window_id BladeCage)
check "windows exist" test -n "$indicator" -a -n "$card" -a -n "$cage"
check "indicator is shown" wait_for window_viewable "$indicator"
read -r ix iy < <(window_pos "$indicator")
# The page draws its lights a moment after the window is mapped, and moves them into place:
# the pointer comes only once both are drawn in their states' colours (attention, working),
# so that it rests on a light that the page has laid out.
lights_drawn() {
  near "$(pixel $((ix + 14)) $((iy + 18)))" "#FA5572" 16 && near "$(pixel $((ix + 14)) $((iy + 39)))" "#33D977" 16
}
check "the indicator shows both lights" wait_for lights_drawn

panel_hints() {
  local state hints desktop
  state=$(xprop -id "$1" _NET_WM_STATE)
  hints=$(xprop -id "$1" WM_HINTS)
  desktop=$(xprop -id "$1" _NET_WM_DESKTOP)
  [[ $state == *_NET_WM_STATE_ABOVE* && $state == *_NET_WM_STATE_SKIP_TASKBAR* && $state == *_NET_WM_STATE_SKIP_PAGER* ]] &&
    [[ $hints == *"accepts input or input focus: False"* ]] &&
    { [[ $desktop == *4294967295* ]] || [[ $state == *_NET_WM_STATE_STICKY* ]]; }
}
check "indicator: above, sticky, skip taskbar and pager, no input focus" panel_hints "$indicator"

# The indicator's top row of pixels is inside it: entering there sends one "pointer-moved"
# (no second one for the motion at the entry point), and moving onto it is no leave. Each
# step waits for the event of the next move, which the page gets after the earlier ones;
# a move onto the top row is waited for before the next one, since the toolkit merges
# motions that come together into the last.
moved() { grep -c "^webview: event pointer-moved to [0-9]* page listener(s): \\[$1\\]$" "$E2E_TMP/app.err"; }
left() { grep -c '^webview: event pointer-left ' "$E2E_TMP/app.err"; }
xdotool mousemove 1500 1000
xdotool mousemove $((ix + 14)) "$iy"
xdotool mousemove $((ix + 14)) $((iy + 5))
check "the pointer moves inside the indicator" wait_for output_at_least 1 moved 14.0,5.0
check "entering at the top row sends one pointer-moved there" test "$(moved 14.0,0.0)" -eq 1
# (The cage's page has its own "pointer-left", sent before the indicator's first move.)
left_before=$(left)
xdotool mousemove $((ix + 14)) "$iy"
check "moving onto the top row is a move" wait_for output_at_least 2 moved 14.0,0.0
check "and not a leave" test "$(left)" -eq "$left_before"
xdotool mousemove $((ix + 14)) $((iy + 7))
check "the pointer moves on inside the indicator" wait_for output_at_least 1 moved 14.0,7.0
xdotool mousemove 1500 1000
check "leaving the indicator sends pointer-left" wait_for output_is $((left_before + 1)) left
check "no card is left shown" wait_for hidden "$card"

# The second light's middle is 39 points below the indicator's top.
xdotool mousemove $((ix + 14)) $((iy + 39))
check "the card appears when the pointer rests on the second light" wait_for window_viewable "$card"
check "card: above, sticky, skip taskbar and pager, no input focus" panel_hints "$card"
expected="$((ix - 8 - 172)) $((iy + 39 - 86))"
check "the card sits left of the indicator, level with the light ($expected)" test "$(window_pos "$card")" = "$expected"
read -r cx cy < <(window_pos "$card")
card_is_beta() { near "$(pixel $((cx + 150)) $((cy + 60)))" "#181F1A" 4; }
check "the card shows the working session" wait_for card_is_beta
[ -n "${E2E_SCREENSHOT:-}" ] && import -window root "$E2E_SCREENSHOT"

xdotool mousemove $((cx + 86)) $((cy + 86))
check "moving onto the card keeps it" holds window_viewable "$card"
xdotool mousemove 200 200
check "leaving hides the card" wait_for hidden "$card"

# The window manager forgets a hidden window's desktop and state: the second show has
# every panel hint again.
xdotool mousemove $((ix + 14)) $((iy + 39))
check "the card appears again" wait_for window_viewable "$card"
check "card at its second show: above, sticky, skip taskbar and pager, no input focus" wait_for panel_hints "$card"
xdotool mousemove 200 200
check "leaving hides the card again" wait_for hidden "$card"

# A click on a light leaves the focus where it was.
xdotool windowactivate --sync "$cage" 2>/dev/null || xdotool windowfocus --sync "$cage"
focused_is_cage() { [ "$(xdotool getwindowfocus)" = "$cage" ]; }
check "the cage has the focus" wait_for focused_is_cage
xdotool mousemove $((ix + 14)) $((iy + 18)) click 1
check "a click on a light leaves the focus on the cage" holds focused_is_cage

kill -TERM "$APP_PID"; wait "$APP_PID"
check "exit status 0" test $? -eq 0
finish
