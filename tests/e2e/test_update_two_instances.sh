#!/usr/bin/env bash
# Two instances of the installed program for one user share "updates.json". Both are
# offered release 0.2.0; A's "Skip This Version" records it on disk; B, which changed
# nothing in the file, quits without writing its own copy over A's record, and so does A
# after it.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/update_lib.sh"
tree="$E2E_TMP/BladeCage"
update_scene "$tree"
BLADECAGE="$tree/bin/bladecage"
store="$E2E_TMP/home/.local/share/dev.bladecage.desktop/updates.json"
skip_at() { echo $((UX + 110)) $((UY + 386)); }  # "Skip This Version"
skipped() { [ -f "$store" ] && python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1])).get("skipped_version") != "0.2.0")' "$store"; }

# B: offered the update, its window closed from the title bar. Its output is kept apart
# before A starts with the same home folder.
e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
B=$APP_PID
check "B loads its five pages" e2e_wait_loaded 5
check "Check for Updates… is clicked in B's tray" check_for_updates 0
check "B's update window shows the offer" wait_until offer_shown
b_update=$(window_id "Update BladeCage")
xdotool mousemove $((UX + 470)) $((UY - 11)) click 1
check "B's update window is closed" wait_until hidden "$b_update"
mv "$E2E_TMP/app.out" "$E2E_TMP/b.out"
mv "$E2E_TMP/app.err" "$E2E_TMP/b.err"

e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
A=$APP_PID
check "A loads its five pages" e2e_wait_loaded 5
check "Check for Updates… is clicked in A's tray" check_for_updates 0
check "A's update window shows the offer" wait_until offer_shown
a_update=$(window_id "Update BladeCage")
# shellcheck disable=SC2046
xdotool mousemove $(skip_at) click 1
check "Skip This Version hides A's update window" wait_until hidden "$a_update"
check "\"skipped_version\" 0.2.0 is on disk" wait_until skipped

APP_PID=$B
kill -TERM "$B"
check "B quits" wait_until ended "$B"
wait "$B"
check "with status 0" test $? -eq 0
check "the skip is still on disk after B's quit" skipped

APP_PID=$A
kill -TERM "$A"
check "A quits" wait_until ended "$A"
wait "$A"
check "with status 0" test $? -eq 0
check "the skip is still on disk after A's quit" skipped
finish
