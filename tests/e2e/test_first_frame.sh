#!/usr/bin/env bash
# The first frame a shown window draws is current, never one of when it was hidden: the
# hover card shown for another session a moment after it was hidden for the last one
# draws the new session's card at once; the card and the Tray window shown after some
# ten seconds hidden draw the durations of now ("1m", not the "41s" of the hide) at once.
# frame_capture waits for the window's map and reads its pixels after every drawing: the
# first frame must be the one the window settles on. No duration in view moves while a
# window settles.
source "$E2E_LIB"
e2e_start_x
start_tray
config="$E2E_TMP/agent"
mkdir -p "$config/sessions"
start_claude_process; pa=$CLAUDE_PID
start_claude_process; pb=$CLAUDE_PID
start_claude_process; pc=$CLAUDE_PID
# Attention first, then the older state first: the lights are alpha, gamma, beta.
# write_all ALPHA_CHANGED_AT: beta's and gamma's states 280 s and 340 s older, so their
# minutes move 20 s (and 80 s) after alpha's state began.
write_all() {
  write_session "$config/sessions" "$pa.json" "$pa" "s-a" "/home/dev/alpha" waiting "$1" "one"
  write_session "$config/sessions" "$pb.json" "$pb" "s-b" "/home/dev/beta" busy "$(($1 - 280000))" "two"
  write_session "$config/sessions" "$pc.json" "$pc" "s-c" "/home/dev/gamma" busy "$(($1 - 340000))" "three"
}
now_ms() { date +%s%3N; }
write_all "$(($(now_ms) - 600000))"
e2e_start_app CLAUDE_CONFIG_DIR="$config"
check "pages load" e2e_wait_loaded 5

indicator=$(window_id Indicator)
card=$(window_id "Blade details")
tray=$(window_id Tray)
check "windows exist" test -n "$indicator" -a -n "$card" -a -n "$tray"
check "indicator is shown" wait_for window_viewable "$indicator"
read -r ix iy < <(window_pos "$indicator")

check "the icon is embedded in the tray" wait_for embedded

# shown NAME WINDOW W H ACTION...: runs ACTION, which shows WINDOW, and catches its frames
# (its top left W x H pixels) into $E2E_TMP/NAME-first.ppm and NAME-last.ppm.
shown() {
  local name=$1 window=$2 w=$3 h=$4 pid
  shift 4
  "$FRAME_CAPTURE" "$window" 0 0 "$w" "$h" 300 "$E2E_TMP/$name" >"$E2E_TMP/$name.out" &
  pid=$!
  wait_until grep -q '^ready$' "$E2E_TMP/$name.out" || return 1
  "$@"
  wait "$pid" || return 1
  echo "$name: $(tail -1 "$E2E_TMP/$name.out")"
}
same() { [ "$(compare -metric AE "$E2E_TMP/$1.ppm" "$E2E_TMP/$2.ppm" null: 2>&1)" = 0 ]; }
differ() { ! same "$1" "$2"; }
light() { xdotool mousemove $((ix + 14)) $((iy + 18 + 21 * $1)); }
away() { xdotool mousemove 1500 1000; }

# Shown once before, as a user would have.
click_icon
check "the Tray window opens" wait_for window_viewable "$tray"
click_icon
check "it closes" wait_for hidden "$tray"

# Alpha's state began 40 s ago: the others' minutes move 20 s from now and 20 s after
# alpha's reads "1m", away from every frame caught.
alpha_at=$(($(now_ms) - 40000))
write_all "$alpha_at"
check "the card shows alpha" shown card-alpha "$card" 172 172 light 0
check "the Tray window shows the sessions" shown tray-before "$tray" 330 314 click_icon
click_icon
away
check "the Tray window closes" wait_for hidden "$tray"
check "the card hides" wait_for hidden "$card"

# Hidden for a moment: shown for another session, it draws that one's card first.
check "the card shows gamma" shown card-gamma "$card" 172 172 light 1
away
check "the card hides again" wait_for hidden "$card"
check "the card shows beta" shown card-beta "$card" 172 172 light 2
check "beta's card is not gamma's" differ card-gamma-last card-beta-last
check "the card's first frame for beta is beta's" same card-beta-first card-beta-last
away
check "the card hides once more" wait_for hidden "$card"

# Hidden for some ten seconds, until alpha's duration reads "1m".
one_minute() { [ "$(now_ms)" -ge $((alpha_at + 61000)) ]; }
E2E_WAIT=40 check "alpha's state is a minute old" wait_for one_minute
check "the card shows alpha again" shown card-alpha-again "$card" 172 172 light 0
check "alpha's duration moved while the card was hidden" differ card-alpha-last card-alpha-again-last
check "the card's first frame shows alpha's duration of now" same card-alpha-again-first card-alpha-again-last
check "the Tray window shows the sessions again" shown tray-again "$tray" 330 314 click_icon
check "alpha's duration moved while the Tray window was hidden" differ tray-before-last tray-again-last
check "the Tray window's first frame shows the durations of now" same tray-again-first tray-again-last
[ -n "${E2E_SCREENSHOT:-}" ] && import -window root "$E2E_SCREENSHOT"

kill -TERM "$APP_PID"; wait "$APP_PID"
check "exit status 0" test $? -eq 0
finish
