#!/usr/bin/env bash
# Pointer benchmarks of the real program under Xvfb with openbox, and of the pointer road
# on its own:
#  - hover: from the pointer coming to rest on a light until the card window is mapped
#    and until its first frame is drawn (the show delay is 100 ms), RUNS times;
#  - tracking cost: the CPU of the whole process tree while the pointer sweeps the cage
#    window at 200 moves a second, against the same time idle, beside the same sweep over
#    the bare five-view shell's cage window (the cost of WebKit's own motion handling). For
#    both alike the idle window begins SETTLE seconds after the start (default 20), when the
#    start-up's tail (the pages' first layouts, compiles and collections) is over, and at
#    least 2 s after the pointer has left; CPU time comes from bench/tree_cpu.py, to the
#    nanosecond;
#  - latency: pointer_latency_bench, from the X motion event to a page's "pointer-moved"
#    listener (it also prints its own process tree's CPU with and without a tracker).
# Usage: bench/pointer.sh [RUNS] [SETTLE] (defaults 20 and 20).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
settle=${2:-20}
build=${BUILD:-build/default}
export BLADECAGE=${BLADECAGE:-$build/exe-desktop/bladecage}
driver=$build/bench/pointer/x_pointer_driver
bare=${BARE_SHELL:-$build/bench/bare_shell}
source tests/e2e/lib.sh

median() { sort -n | awk '{a[NR]=$1} END{ if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2 }'; }
tree_ns() { python3 bench/tree_cpu.py "$1" | cut -d' ' -f1; }  # CPU time of the whole tree
clock_now() { date +%s.%N; }

e2e_start_x
config="$E2E_TMP/agent"; mkdir -p "$config/sessions"
start_claude_process; p1=$CLAUDE_PID; start_claude_process; p2=$CLAUDE_PID
now=$(($(date +%s) * 1000))
write_session "$config/sessions" "$p1.json" "$p1" "s-1" "/home/dev/alpha" idle "$now" "one"
write_session "$config/sessions" "$p2.json" "$p2" "s-2" "/home/dev/beta" busy "$now" "two"
started=$(clock_now)
e2e_start_app CLAUDE_CONFIG_DIR="$config"
e2e_wait_loaded 5 || { echo "the program did not start"; exit 1; }
found_windows() { card=$(window_id "Blade details") && indicator=$(window_id Indicator) && cage=$(window_id BladeCage); }
poll_until 5 0.05 found_windows
read -r ix iy < <(window_pos "$indicator")
sleep 1  # the first snapshot reaches the pages

echo "hover: pointer at rest on a light until the card is mapped, and until its first frame is drawn (ms), $runs runs"
times=$("$driver" hover $((ix + 14)) $((iy + 39)) "$card" 200 200 "$runs") || { echo "the hover driver failed"; exit 1; }
echo "$times" | awk '{printf "%s/%s ", $1, $2} END{print ""}'
for column in 1 2; do
  what=$([ "$column" = 1 ] && echo mapped || echo drawn)
  col=$(echo "$times" | awk -v c="$column" '{print $c}')
  echo "hover $what: median $(echo "$col" | median) ms, max $(echo "$col" | sort -n | tail -1) ms"
done
echo "(goal: the card drawn within 130 ms of the 100 ms delay)"

# sweep_cost WHAT WINDOW STARTED: the tree's CPU for 5 s idle, from SETTLE seconds after
# STARTED (the program's start, seconds since the epoch) and at least 2 s after the pointer
# has left the windows, then for 5 s of sweeping WINDOW.
sweep_cost() {
  local cx cy cw ch t0 t1 t2 c0 c1 c2
  read -r cx cy < <(window_pos "$2"); read -r cw ch < <(window_size "$2")
  xdotool mousemove 5 5
  sleep "$(awk -v t="$3" -v s="$settle" -v n="$(clock_now)" 'BEGIN{d = t + s - n; print (d > 2 ? d : 2)}')"
  t0=$(clock_now); c0=$(tree_ns "$APP_PID")
  sleep 5
  t1=$(clock_now); c1=$(tree_ns "$APP_PID")
  "$driver" sweep "$cx" "$cy" "$cw" "$ch" 5 200
  t2=$(clock_now); c2=$(tree_ns "$APP_PID")
  awk -v what="$1" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v c0="$c0" -v c1="$c1" -v c2="$c2" -v t="$3" 'BEGIN {
    i = (c1 - c0) / 1e9 / (t1 - t0) * 100; s = (c2 - c1) / 1e9 / (t2 - t1) * 100
    printf "tracking cost, %s (whole tree, idle from %.1f s after the start): idle %.2f %%, sweeping the cage at 200 moves/s %.2f %%, added %.2f %% of one core\n",
      what, t0 - t, i, s, s - i }'
}
sweep_cost program "$cage" "$started"
kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null

# The same sweep over the bare shell's cage window, on the same X server.
started=$(clock_now)
BLADECAGE=$bare e2e_start_app
e2e_wait_loaded 5 || { echo "the bare shell did not start"; exit 1; }
found_bare_cage() { bare_cage=$(window_id BladeCage); }
poll_until 5 0.05 found_bare_cage
sweep_cost "bare shell" "$bare_cage" "$started"
kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null
echo "latency (own window, no window manager):"
x11_start_server 600 300 1280x800x24 /dev/null || exit 1
export DISPLAY=$X11_DISPLAY
HOME="$E2E_TMP/home" NO_AT_BRIDGE=1 timeout 120 "$build/bench/pointer/pointer_latency_bench"
echo "baseline without a tracker:"
HOME="$E2E_TMP/home" NO_AT_BRIDGE=1 timeout 120 "$build/bench/pointer/pointer_latency_bench" --without-tracker | tail -1
