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

# offered NAME: an instance started with the shared home folder, its pages loaded and the
# update offered in its window (its id in UPDATE); its process id in APP_PID.
offered() {
  e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
  check "$1 loads its five pages" e2e_wait_loaded 5
  check "Check for Updates… is clicked in $1's tray" check_for_updates 0
  check "$1's update window shows the offer" wait_until offer_shown
  UPDATE=$(window_id "Update BladeCage")
}

# B: offered the update, its window closed from the title bar; its output is kept apart
# before A starts, and checked once B has quit.
offered B
B=$APP_PID
xdotool mousemove $((UX + 470)) $((UY - 11)) click 1
check "B's update window is closed" wait_until hidden "$UPDATE"
mv "$E2E_TMP/app.out" "$E2E_TMP/b.out"
mv "$E2E_TMP/app.err" "$E2E_TMP/b.err"

offered A
A=$APP_PID
# shellcheck disable=SC2046
xdotool mousemove $(skip_at) click 1
check "Skip This Version hides A's update window" wait_until hidden "$UPDATE"
check "\"skipped_version\" 0.2.0 is on disk" wait_until skipped

# quits NAME PID: the instance ends on SIGTERM, as on Ctrl+C, with status 0, and the skip
# is still on disk after its save at exit.
quits() {
  APP_PID=$2
  kill -TERM "$2"
  check "$1 quits" wait_until ended "$2"
  wait "$2"
  check "$1 ends with status 0" test $? -eq 0
  check "the skip is still on disk after $1's quit" skipped
}
quits B "$B"
e2e_check_glib_messages "$E2E_TMP/b.err"  # all that B wrote, before and after the move
quits A "$A"
finish
