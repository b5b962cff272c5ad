#!/usr/bin/env bash
# An update replaces only a folder of the program's own. Installed into a shared prefix
# (`cmake --install ... --prefix ~/.local`, beside another program's files and the
# program's own data folder), quitting with a downloaded release waiting leaves the whole
# prefix as it was: the release is refused, the program stays 0.1.1, nothing is left
# beside the prefix, and the next start runs from it as before. (A folder of its own is
# updated at quit in test_update_quit.sh and by "Install and Restart" in
# test_update_choices.sh.)
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/update_lib.sh"
prefix="$E2E_TMP/home/.local"
update_scene "$prefix"
mkdir -p "$prefix/bin" "$prefix/share/other-app" "$prefix/share/dev.bladecage.desktop"
printf '#!/bin/sh\necho other\n' >"$prefix/bin/other-tool"
chmod +x "$prefix/bin/other-tool"
echo "another program's data" >"$prefix/share/other-app/data.txt"
echo '{"skipped_version":"0.1.9"}' >"$prefix/share/dev.bladecage.desktop/updates.json"
# Every entry of the prefix with its type, and the checksum of every file's content but
# the store's, which the program itself saves again.
store="$prefix/share/dev.bladecage.desktop/updates.json"
prefix_state() {
  (cd "$prefix" && find . -printf '%y %p\n' | sort &&
    find . -type f ! -path ./share/dev.bladecage.desktop/updates.json -print0 | sort -z | xargs -0 sha256sum)
}
skipped_kept() { python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1])).get("skipped_version") != "0.1.9")' "$store"; }
prefix_state >"$E2E_TMP/before.txt"
BLADECAGE="$prefix/bin/bladecage"

e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "all five pages load" e2e_wait_loaded 5
check "Check for Updates… is clicked in the tray" check_for_updates 0
check "the downloaded 0.2.0 is offered" wait_until offer_shown
# The tray's items with an offer: "Update Available…", "Check for Updates…",
# "Open BladeCage", "Quit".
check "the tray shows Update Available… above its three items" wait_until tray_row_inked 3
check "Quit is clicked in the tray" tray_item 3
check "the program ends" wait_until ended "$APP_PID"
wait "$APP_PID"
check "with status 0" test $? -eq 0
prefix_state >"$E2E_TMP/after.txt"
diff "$E2E_TMP/before.txt" "$E2E_TMP/after.txt" | head -20 >&2
check "every entry of the prefix is as it was" cmp -s "$E2E_TMP/before.txt" "$E2E_TMP/after.txt"
check "the data folder keeps its store" skipped_kept
check "the installed program is 0.1.1" cmp -s "$prefix/bin/bladecage" "$(installed_program 0.1.1)"
check "nothing is left beside the prefix" test -z "$(find "$E2E_TMP/home" -maxdepth 1 -name '.local.*' -print)"

e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "the next start loads its pages" e2e_wait_loaded 5
check "and runs 0.1.1 from the prefix" runs_version 0.1.1 "$prefix"
kill -TERM "$APP_PID"
wait "$APP_PID"
check "it ends with status 0" test $? -eq 0
finish
