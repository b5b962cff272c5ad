#!/usr/bin/env bash
# File-change-to-pixels benchmark under Xvfb with openbox: the time from the session
# watcher's read of a changed session file to the change of the cage window's pixels (the
# poll itself, up to one second, comes before that read and is printed apart). One live
# session flips between "working" and "needs attention", which changes its blade's
# background. The program (and BASELINE when set; see bench/lib.sh) run at the same time,
# each on its own X server with its own session folder, and take turns, one change each.
# Goal: the poll plus 50 ms, that is, at most 50 ms after the read.
# Usage: bench/latency.sh [CHANGES] (default 15).
cd "$(dirname "$0")/.."
source bench/lib.sh
changes=${1:-15}
latency=${PIXEL_LATENCY:-build/default/bench/pixel_latency}
[ -x "$latency" ] || { echo "not built: $latency" >&2; exit 1; }

# A point inside the first blade, away from its text and light (the card starts at 32, 32).
px=182; py=102
working_colour="#181F1A"

tested=()
for name in "${names[@]}"; do [ "$name" = bare ] || tested+=("$name"); done
declare -A pids wids dirs files states

start_claude_process
now_ms=$(($(date +%s) * 1000))
session_json "$CLAUDE_PID" session-1 /home/dev/alpha busy "$((now_ms - 7200000))" "a task" >"$BENCH_TMP/working.json"
session_json "$CLAUDE_PID" session-1 /home/dev/alpha waiting "$((now_ms - 7200000))" "a task" >"$BENCH_TMP/attention.json"

near() {  # "#RRGGBB" "#RRGGBB": each channel within 6
  local a=${1#\#} b=${2#\#} i x y
  [ ${#a} -eq 6 ] || return 1
  for i in 0 2 4; do
    x=$((16#${a:$i:2})); y=$((16#${b:$i:2}))
    [ $((x > y ? x - y : y - x)) -le 6 ] || return 1
  done
}

pixel_of() {  # DISPLAY WINDOW X Y → #RRGGBB
  DISPLAY=$1 import -window "$2" -crop "1x1+$3+$4" -depth 8 txt:- 2>/dev/null | awk 'NR==2{print $3}'
}

found_cage() {  # DISPLAY PID: the program's cage window in wid
  local id
  for id in $(DISPLAY=$1 xdotool search --all --pid "$2" 2>/dev/null); do
    [ "$(DISPLAY=$1 xdotool getwindowname "$id" 2>/dev/null)" = BladeCage ] && wid=$id
  done
  [ -n "$wid" ]
}
shows_working() {  # DISPLAY WINDOW: the blade shows the working colour (the pixel in got)
  got=$(pixel_of "$1" "$2" "$px" "$py")
  near "$got" "$working_colour"
}

for name in "${tested[@]}"; do
  bench_start_x
  display=$BENCH_DISPLAY
  dirs[$name]="$BENCH_TMP/agent-$name"
  mkdir -p "${dirs[$name]}/sessions"
  files[$name]="$CLAUDE_PID.json"
  cp "$BENCH_TMP/working.json" "${dirs[$name]}/sessions/${files[$name]}"
  states[$name]=working
  bench_launch "$name" "${path_of[$name]}" "$display" "${dirs[$name]}"
  pids[$name]=$LAUNCHED_PID
  bench_wait_loaded "$name" "${pids[$name]}" >/dev/null || { echo "$name did not load its five pages" >&2; exit 1; }
  wid=""
  poll_until 10 0.1 found_cage "$display" "${pids[$name]}" || { echo "$name: no cage window" >&2; exit 1; }
  wids[$name]="$display $wid"
  poll_until 10 0.05 shows_working "$display" "$wid" || { echo "$name: the blade never showed its session (pixel $got)" >&2; exit 1; }
done

declare -A results polls
for change in $(seq "$changes"); do
  for name in "${tested[@]}"; do
    read -r display wid <<<"${wids[$name]}"
    if [ "${states[$name]}" = working ]; then next=attention; else next=working; fi
    # With one round the tool writes its second file.
    out=$(DISPLAY=$display "$latency" "${dirs[$name]}/sessions" "${files[$name]}" \
      "$BENCH_TMP/${states[$name]}.json" "$BENCH_TMP/$next.json" "$wid" "$px" "$py" 1)
    states[$name]=$next
    read -r poll pixels < <(sed -n 's/.*read after \([0-9.]*\) ms, pixels after \([0-9.]*\) ms.*/\1 \2/p' <<<"$out")
    [ -n "${pixels:-}" ] || { echo "change $change, $name: $out" >&2; exit 1; }
    results[$name]+="$pixels "; polls[$name]+="$poll "
    printf 'change %2d %-8s read %6.1f ms after the write, pixels %5.1f ms after the read\n' "$change" "$name" "$poll" "$pixels"
  done
done
for name in "${tested[@]}"; do bench_stop "${pids[$name]}"; done

med() { printf '%s\n' $1 | median; }
echo "medians of $changes changes:"
for name in "${tested[@]}"; do
  r=$(printf '%s\n' ${results[$name]} | sort -g)
  printf '  %-8s pixels %5.1f ms after the read (min %s, max %s; goal <= 50); the read %6.1f ms after the write\n' \
    "$name" "$(med "${results[$name]}")" "$(head -1 <<<"$r")" "$(tail -1 <<<"$r")" "$(med "${polls[$name]}")"
done
