#!/usr/bin/env bash
# The real program starts with a temporary home folder, creates its five windows with
# their titles and sizes, shows only cage and indicator, loads every page without a
# console error, and ends with status 0 on SIGTERM.
source "$E2E_LIB"
e2e_start_x
e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"

check "all five pages load" e2e_wait_loaded 5

declare -A sizes=([BladeCage]="1216 264" [Tray]="330 314" [Indicator]="28 120"
                  ["Blade details"]="172 172" ["Update BladeCage"]="480 420")
declare -A shown=([BladeCage]=1 [Tray]=0 [Indicator]=1 ["Blade details"]=0 ["Update BladeCage"]=0)
for title in "${!sizes[@]}"; do
  id=$(window_id "$title")
  if [ -z "$id" ]; then fail "window \"$title\" exists"; continue; fi
  echo "ok: window \"$title\" exists"
  check "window \"$title\" is ${sizes[$title]}" test "$(window_size "$id")" = "${sizes[$title]}"
  if [ "${shown[$title]}" = 1 ]; then
    check "window \"$title\" is shown" wait_for window_viewable "$id"
  else
    check "window \"$title\" is hidden" bash -c "! xwininfo -id $id | grep -q IsViewable"
  fi
done

for page in cage tray indicator blade-details update; do
  check "page $page loaded" grep -q "^webview: loaded $page " "$E2E_TMP/app.err"
done
if grep -E 'CONSOLE .*(ERROR|error)' "$E2E_TMP/app.out" "$E2E_TMP/app.err"; then
  fail "pages log no console error"
else
  echo "ok: pages log no console error"
fi

kill -TERM "$APP_PID"
wait "$APP_PID"
status=$?
check "SIGTERM ends the program with status 0" test "$status" -eq 0
finish
