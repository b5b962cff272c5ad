#!/usr/bin/env bash
# Soak run of the real program under Xvfb with openbox and a system tray: SESSIONS sessions
# whose files are rewritten in place RATE times a second each, the pointer sweeping the
# indicator and the cage in turn, and the tray window toggled every two seconds, for SECONDS.
# Prints the resident memory and the open descriptors of every process of the program's tree
# at the start and at the end, and both every minute.
# Usage: bench/soak.sh [SECONDS] (default 300); SESSIONS (default 20), RATE (default 50).
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
sessions=${SESSIONS:-20}
rate=${RATE:-50}
build=${BUILD:-build/default}
export BLADECAGE=${BLADECAGE:-$build/exe-desktop/bladecage}
driver=$build/bench/pointer/x_pointer_driver
source tests/e2e/lib.sh

tree_pids() { echo "$1"; local c; for c in $(ps -o pid= --ppid "$1"); do tree_pids "$c"; done; }
# One line per process of the tree: pid, name, resident memory (kB) and open descriptors.
tree_report() {
  local p
  for p in $(tree_pids "$APP_PID"); do
    [ -r "/proc/$p/status" ] || continue
    printf '%-8s %-16s rss %7s kB  fds %4s\n' "$p" "$(cat "/proc/$p/comm")" \
      "$(awk '/^VmRSS:/{print $2}' "/proc/$p/status")" "$(ls "/proc/$p/fd" 2>/dev/null | wc -l)"
  done
}

e2e_start_x
trayer --edge top --align center --widthtype request --height 24 --SetDockType true \
  >"$E2E_TMP/trayer.log" 2>&1 &
E2E_PIDS+=($!)
config="$E2E_TMP/agent"; mkdir -p "$config/sessions"
# The agents' processes outlive the run: a session whose process ended leaves the program.
export SESSION_AGENT_SECONDS=$((seconds + 300))
pids=()
for i in $(seq "$sessions"); do start_claude_process; pids+=("$CLAUDE_PID"); done
now=$(($(date +%s) * 1000))
for i in "${!pids[@]}"; do
  write_session "$config/sessions" "${pids[$i]}.json" "${pids[$i]}" "s-$i" "/home/dev/project-$i" idle "$now" "session $i"
done
e2e_start_app CLAUDE_CONFIG_DIR="$config"
e2e_wait_loaded 5 || { echo "the program did not start"; exit 1; }
for _ in $(seq 200); do
  indicator=$(window_id Indicator) && cage=$(window_id BladeCage) && tray=$(window_id Tray) && break
  sleep 0.05
done
icon=""
for _ in $(seq 200); do
  icon=$(xdotool search --all --pid "$APP_PID" --classname '^tray$' 2>/dev/null | head -1)
  if [ -n "$icon" ] && window_viewable "$icon"; then
    read -r iw ih < <(window_size "$icon"); [ "$iw" -gt 1 ] && break
  fi
  sleep 0.05
done
read -r ix iy < <(window_pos "$icon")

echo "start ($sessions sessions, each rewritten $rate times a second, for $seconds s):"
tree_report | tee "$E2E_TMP/start.txt"

# The agent's way of writing: the same file truncated and written again.
python3 - "$config/sessions" "$seconds" "$rate" "${pids[@]}" <<'PY' &
import os, sys, time
folder, seconds, rate, pids = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
end = time.monotonic() + seconds
n = 0
while time.monotonic() < end:
    start = time.monotonic()
    for i, pid in enumerate(pids):
        status = ("idle", "busy", "waiting")[(n + i) % 3]
        text = ('{"version":"2.1.293","pid":%s,"sessionId":"s-%d","cwd":"/home/dev/project-%d",'
                '"startedAt":1000,"status":"%s","statusUpdatedAt":%d,"name":"session %d"}'
                % (pid, i, i, status, int(time.time() * 1000), i))
        with open(os.path.join(folder, pid + ".json"), "w") as f:
            f.write(text)
    n += 1
    time.sleep(max(0.0, 1.0 / rate - (time.monotonic() - start)))
PY
writer=$!
E2E_PIDS+=("$writer")

end=$((SECONDS + seconds))
round=0
next_report=$((SECONDS + 60))
while [ "$SECONDS" -lt "$end" ]; do
  if [ "$SECONDS" -ge "$next_report" ]; then
    echo "after $((SECONDS - end + seconds)) s: $(tree_report | awk '{printf "%s %s kB %s fds, ", $2, $4, $7}')"
    next_report=$((next_report + 60))
  fi
  kill -0 "$APP_PID" 2>/dev/null || { echo "the program ended during the soak"; exit 1; }
  if [ $((round % 2)) -eq 0 ]; then w=$indicator; else w=$cage; fi
  read -r wx wy < <(window_pos "$w"); read -r ww wh < <(window_size "$w")
  "$driver" sweep "$wx" "$wy" "$ww" "$wh" 1 200 >/dev/null 2>&1
  xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
  sleep 1
  round=$((round + 1))
done
wait "$writer" 2>/dev/null
echo "end (after $round rounds):"
tree_report | tee "$E2E_TMP/end.txt"
grep -c -E 'CRITICAL|WARNING' "$E2E_TMP/app.err" | xargs echo "GLib criticals and warnings in the program's output:"
