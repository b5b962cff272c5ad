#!/usr/bin/env bash
# Quitting with a waiting update installs it: the program installed by `cmake --install`
# downloads release 0.2.0 from the local feed on a check from the tray, "Remind Me Later"
# puts the offer off, the tray's Quit ends the program with status 0, and the next start
# from the same place runs 0.2.0. A folder beside the install that only looks like an
# install's side folder (its name, a marker, and a file the marker does not list) is
# someone's: each start leaves it whole and names it once on its standard error.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/update_lib.sh"
tree="$E2E_TMP/BladeCage"
update_scene "$tree"
BLADECAGE="$tree/bin/bladecage"
backup="$E2E_TMP/.BladeCage.new-backup"
mkdir -p "$backup/share/bladecage"
printf 'files:\nshare/bladecage/install-tree.txt\n' >"$backup/share/bladecage/install-tree.txt"
echo "years of work" >"$backup/thesis.txt"
backup_kept() { [ "$(cat "$backup/thesis.txt")" = "years of work" ]; }
backup_named_once() { [ "$(grep -cF '.BladeCage.new-backup beside the install is left as it is' "$E2E_TMP/app.err")" -eq 1 ]; }

e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "all five pages load" e2e_wait_loaded 5
check "the look-alike side folder is kept" backup_kept
check "and named once on standard error" backup_named_once
check "Check for Updates… is clicked in the tray" check_for_updates 0
check "the downloaded 0.2.0 is offered" wait_until offer_shown
check "the installed program is still 0.1.1" cmp -s "$tree/bin/bladecage" "$(installed_program 0.1.1)"

# The tray's items with an offer: "Update Available…", "Check for Updates…",
# "Open BladeCage", "Quit"; without one the first is gone.
check "the tray shows Update Available… above its three items" wait_until tray_row_inked 3
check "the update window is still shown" wait_until offer_shown

# Put off: the window hides and the tray loses "Update Available…"; the update still
# waits, and the quit installs it all the same.
# The Tray window took the focus: the update window is activated first, since a click on
# it while it is not focused would only activate it.
update=$(window_id "Update BladeCage")
timeout 5 xdotool windowactivate --sync "$update"
check "the update window has the focus" wait_until output_is "$update" xdotool getwindowfocus
xdotool mousemove $((UX + 250)) $((UY + 386)) click 1
check "Remind Me Later hides the update window" wait_until hidden "$update"
check "the tray drops Update Available…" wait_until lacks tray_row_inked 3
check "Quit is clicked in the tray" tray_item 2
check "the program ends" wait_until ended "$APP_PID"
wait "$APP_PID"
check "with status 0" test $? -eq 0
check "the waiting 0.2.0 was installed on the way out" \
  cmp -s "$tree/bin/bladecage" "$(installed_program 0.2.0)"

e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "the next start loads its pages" e2e_wait_loaded 5
check "and runs version 0.2.0 from the same place" runs_version 0.2.0 "$tree"
check "the look-alike side folder is still kept" backup_kept
check "and named once again" backup_named_once
check "a check finds nothing newer than 0.2.0" check_for_updates 0
check "the update window says so" wait_until up_to_date_shown
kill -TERM "$APP_PID"
wait "$APP_PID"
check "it ends with status 0" test $? -eq 0
finish
