#!/usr/bin/env bash
# With CLAUDE_CONFIG_DIR pointing at session files of live processes, the program places
# the indicator flush with the right edge of the primary monitor's work area, centred
# vertically, and shows it.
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
kill -TERM "$APP_PID"; wait "$APP_PID"
check "exit status 0" test $? -eq 0
finish
