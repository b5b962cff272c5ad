#!/usr/bin/env bash
# Pointer benchmarks of the real program under Xvfb with openbox, and of the pointer road
# on its own:
#  - hover: from the pointer coming to rest on a light until the card window is mapped
#    (the show delay is 100 ms), RUNS times;
#  - tracking cost: the CPU of the whole process tree while the pointer sweeps the cage
#    window at 200 moves a second, against the same time idle, beside the same sweep over
#    the bare five-view shell's cage window (the cost of WebKit's own motion handling);
#  - latency: pointer_latency_bench, from the X motion event to a page's "pointer-moved"
#    listener (it also prints its own process tree's CPU with and without a tracker).
# Usage: bench/pointer.sh [RUNS] (default 20).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
build=${BUILD:-build/default}
export BLADECAGE=${BLADECAGE:-$build/exe-desktop/bladecage}
driver=$build/bench/pointer/x_pointer_driver
bare=${BARE_SHELL:-$build/bench/bare_shell}
source tests/e2e/lib.sh

median() { sort -n | awk '{a[NR]=$1} END{ if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2 }'; }
tree_ticks() {  # user + system ticks of a process and its descendants
  local total=0 pid
  for pid in $(tree_pids "$1"); do
    [ -r "/proc/$pid/stat" ] || continue
    total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
tree_pids() { echo "$1"; local c; for c in $(ps -o pid= --ppid "$1"); do tree_pids "$c"; done; }

e2e_start_x
config="$E2E_TMP/agent"; mkdir -p "$config/sessions"
start_claude_process; p1=$CLAUDE_PID; start_claude_process; p2=$CLAUDE_PID
now=$(($(date +%s) * 1000))
write_session "$config/sessions" "$p1.json" "$p1" "s-1" "/home/dev/alpha" idle "$now" "one"
write_session "$config/sessions" "$p2.json" "$p2" "s-2" "/home/dev/beta" busy "$now" "two"
e2e_start_app CLAUDE_CONFIG_DIR="$config"
e2e_wait_loaded 5 || { echo "the program did not start"; exit 1; }
found_windows() { card=$(window_id "Blade details") && indicator=$(window_id Indicator) && cage=$(window_id BladeCage); }
poll_until 5 0.05 found_windows
read -r ix iy < <(window_pos "$indicator")
sleep 1  # the first snapshot reaches the pages

echo "hover: pointer at rest on a light until the card is mapped (ms), $runs runs"
times=$("$driver" hover $((ix + 14)) $((iy + 39)) "$card" 200 200 "$runs") || { echo "the hover driver failed"; exit 1; }
echo "$times" | tr '\n' ' '; echo
echo "hover median $(echo "$times" | median) ms, max $(echo "$times" | sort -n | tail -1) ms (goal: within 130 ms of the 100 ms delay)"

hz=$(getconf CLK_TCK)
# sweep_cost WHAT WINDOW: the tree's CPU for 5 s idle, then for 5 s of sweeping WINDOW.
sweep_cost() {
  local cx cy cw ch before idle sweep
  read -r cx cy < <(window_pos "$2"); read -r cw ch < <(window_size "$2")
  xdotool mousemove 5 5
  before=$(tree_ticks "$APP_PID"); sleep 5; idle=$(( $(tree_ticks "$APP_PID") - before ))
  before=$(tree_ticks "$APP_PID"); "$driver" sweep "$cx" "$cy" "$cw" "$ch" 5 200; sweep=$(( $(tree_ticks "$APP_PID") - before ))
  awk -v what="$1" -v i="$idle" -v s="$sweep" -v hz="$hz" 'BEGIN {
    printf "tracking cost, %s (whole tree, 5 s): idle %.1f %%, sweeping the cage at 200 moves/s %.1f %%, added %.1f %% of one core\n",
      what, 100*i/hz/5, 100*s/hz/5, 100*(s-i)/hz/5 }'
}
sweep_cost program "$cage"
kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null

# The same sweep over the bare shell's cage window, on the same X server.
BLADECAGE=$bare e2e_start_app
e2e_wait_loaded 5 || { echo "the bare shell did not start"; exit 1; }
found_bare_cage() { bare_cage=$(window_id BladeCage); }
poll_until 5 0.05 found_bare_cage
sweep_cost "bare shell" "$bare_cage"
kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null
echo "latency (own window, no window manager):"
x11_start_server 600 300 1280x800x24 /dev/null
export DISPLAY=$X11_DISPLAY
HOME="$E2E_TMP/home" NO_AT_BRIDGE=1 timeout 120 "$build/bench/pointer/pointer_latency_bench"
echo "baseline without a tracker:"
HOME="$E2E_TMP/home" NO_AT_BRIDGE=1 timeout 120 "$build/bench/pointer/pointer_latency_bench" --without-tracker | tail -1
