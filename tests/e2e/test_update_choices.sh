#!/usr/bin/env bash
# The update offer for real: the program installed by `cmake --install`, a release feed
# over HTTPS on the loopback offering newer releases packaged by scripts/package and
# signed with a throwaway key. A check from the tray shows the update window with the
# offer; "Skip This Version" withdraws it and records "skipped_version" on disk; after a
# restart the skipped version is not offered but a newer one is; "Install and Restart"
# replaces the installed program and the new version runs from the same place. Closing
# the update window from its title bar hides it; the tray opens it again.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/update_lib.sh"
e2e_start_x
start_tray
check "the feed starts" feed_start
check "release 0.2.0 is published" feed_publish 0.2.0 $'Faster start.\nFewer wake-ups.'
tree="$E2E_TMP/BladeCage"
check "version 0.1.1 is installed" install_tree "$tree" 0.1.1
BLADECAGE="$tree/bin/bladecage"
store="$E2E_TMP/home/.local/share/dev.bladecage.desktop/updates.json"
skip_at() { echo $((UX + 110)) $((UY + 386)); }     # "Skip This Version"
install_at() { echo $((UX + 395)) $((UY + 386)); }  # "Install and Restart"

e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "all five pages load" e2e_wait_loaded 5
check "the program runs version 0.1.1 from its install tree" runs_version 0.1.1 "$tree"
check "Check for Updates… is clicked in the tray" check_for_updates 0
check "the update window shows the offer" wait_until offer_shown
import -window root "$E2E_TMP/offer.png"
mkdir -p "${E2E_SCREENSHOTS:-$E2E_BUILD_DIR/e2e-screenshots}" &&
  cp "$E2E_TMP/offer.png" "${E2E_SCREENSHOTS:-$E2E_BUILD_DIR/e2e-screenshots}/update-offer.png"

# The close button of the title bar hides the window; "Update Available…" in the tray
# opens the same window again, with the offer.
update=$(window_id "Update BladeCage")
xdotool mousemove $((UX + 470)) $((UY - 11)) click 1
check "the title bar's close button hides the update window" wait_until hidden "$update"
check "Update Available… is clicked in the tray" tray_item 0
check "the same window shows the offer again" wait_until offer_shown
check "it is the same window" test "$(window_id "Update BladeCage")" = "$update"

# shellcheck disable=SC2046
xdotool mousemove $(skip_at) click 1
check "Skip This Version hides the update window" wait_until hidden "$update"
skipped() { [ -f "$store" ] && python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1])).get("skipped_version") != "0.2.0")' "$store"; }
check "\"skipped_version\" 0.2.0 is on disk" skipped

# Killed, so that the quit does not install the waiting 0.2.0 on the way out.
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null
e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "after a restart the pages load again" e2e_wait_loaded 5
check "still version 0.1.1" runs_version 0.1.1 "$tree"
check "a check is asked for again" check_for_updates 0
check "the skipped 0.2.0 is not offered: the check's result shows" wait_until up_to_date_shown

check "release 0.3.0 is published" feed_publish 0.3.0 "Newer still."
check "a check is asked for once more" check_for_updates 0
check "the newer 0.3.0 is offered" wait_until offer_shown

pid=$APP_PID
# shellcheck disable=SC2046
xdotool mousemove $(install_at) click 1
check "Install and Restart starts the program again: its pages load anew" e2e_wait_loaded 10
check "the installed program is release 0.3.0" cmp -s "$tree/bin/bladecage" "$(installed_program 0.3.0)"
check "version 0.3.0 runs from the same place" runs_version 0.3.0 "$tree"
check "the old program's image is gone: the process now runs the new file" \
  bash -c "! readlink /proc/$pid/exe | grep -q deleted"

kill -TERM "$APP_PID"
wait "$APP_PID"
check "the new version ends with status 0" test $? -eq 0
finish
