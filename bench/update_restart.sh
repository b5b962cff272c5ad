#!/usr/bin/env bash
# Restart benchmark of the self-update, under Xvfb with openbox and a system tray: the
# time from the click on "Install and Restart" until the new version's five pages have
# loaded, against a plain start of the same installed program in the same run (from the
# process's launch until its five pages have loaded). Both are measured the same way:
# the wall clock before the launch or the click, then the log polled every 10 ms.
# Needs the update builds of the end-to-end tests (tests/e2e/update-builds.cmake).
# Usage: bench/update_restart.sh [RUNS] (default 3). Goal: restart within 1.5 x a start.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
export E2E_BUILD_DIR=${E2E_BUILD_DIR:-$PWD/build/default}
export E2E_UPDATE_DIR=$E2E_BUILD_DIR/e2e-update E2E_SOURCE_DIR=$PWD E2E_LIB=$PWD/tests/e2e/lib.sh
[ -x "$E2E_UPDATE_DIR/0.2.0/bin/bladecage" ] || { echo "build first: the update builds are missing" >&2; exit 1; }
source "$E2E_LIB"
source tests/e2e/update_lib.sh
set +e

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_loaded N: polls every 10 ms until N pages have loaded (for at most 60 s); prints the
# time it saw it.
wait_loaded() {
  poll_until 60 0.01 --while-alive "$APP_PID" pages_have_loaded "$1" "$E2E_TMP/app.err" && now_ms
}
median() { sort -n | awk '{a[NR]=$1} END{ if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2 }'; }

e2e_start_x
start_tray
feed_start || exit 1
feed_publish 0.2.0 "The benchmark's release." || exit 1

starts=() restarts=()
for run in $(seq "$runs"); do
  tree="$E2E_TMP/tree-$run"
  rm -rf "$tree" "$E2E_TMP/home"
  install_tree "$tree" 0.1.1 || exit 1
  BLADECAGE="$tree/bin/bladecage"
  t0=$(now_ms)
  e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
  t1=$(wait_loaded 5) || { echo "run $run: the program did not start" >&2; exit 1; }
  check_for_updates 0 && wait_until offer_shown || { echo "run $run: no offer" >&2; exit 1; }
  # The pointer rests on the button first, so that the click is one event away.
  xdotool mousemove $((UX + 395)) $((UY + 386))
  t2=$(now_ms)
  xdotool click 1
  t3=$(wait_loaded 10) || { echo "run $run: the new version did not start" >&2; exit 1; }
  runs_version 0.2.0 "$tree" || { echo "run $run: the new version does not run" >&2; exit 1; }
  kill -TERM "$APP_PID"; wait "$APP_PID" 2>/dev/null
  starts+=($((t1 - t0))); restarts+=($((t3 - t2)))
  echo "run $run: plain start ${starts[-1]} ms; Install and Restart until the new version's pages loaded ${restarts[-1]} ms"
done
s=$(printf '%s\n' "${starts[@]}" | median)
r=$(printf '%s\n' "${restarts[@]}" | median)
echo "median: plain start $s ms; restart $r ms; ratio $(awk -v r="$r" -v s="$s" 'BEGIN{printf "%.2f", r / s}') (goal <= 1.5)"
