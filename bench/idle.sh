#!/usr/bin/env bash
# Idle CPU benchmark under Xvfb with openbox: the CPU time of the whole process tree (the
# program, WebKit's web and network processes, the sandbox's helpers) over 60 s while
# nothing changes, as a percentage of one core. In every run the bare five-view shell, the
# timer floor (the bare shell with one empty one-second setInterval on each visible page,
# the least a page showing a ticking duration does), the timer floor with a thread of its
# UI process that wakes once a second (floor+poll: the least a process that polls once a
# second does, as the program's session watcher), the program with no sessions and the
# program with ten sessions (and the same two of BASELINE when set; see bench/lib.sh) run
# at the same time, each on its own X server, so that the busy machine weighs on all of
# them alike. The ten sessions have been in their states for two hours and more, so their
# durations show hours. CPU time is the kernel's run time of each thread group, to the
# nanosecond (bench/tree_cpu.py); clock ticks of 10 ms were too coarse for a minute of idle.
# Prints each run, then the medians and each figure's difference to the bare shell and its
# ratios to the timer floor and to floor+poll.
# Usage: bench/idle.sh [RUNS] [SECONDS] [SETTLE] (defaults 5, 60 and 90): the window of
# SECONDS begins SETTLE seconds after the start.
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-5}
seconds=${2:-60}
settle=${3:-90}

# Ten live sessions in the three states.
agent="$BENCH_TMP/agent"
mkdir -p "$agent/sessions"
now_ms=$(($(date +%s) * 1000))
statuses=(busy waiting shell busy busy shell waiting busy shell busy)
for k in $(seq 0 9); do
  start_claude_process
  write_session "$agent/sessions" "$CLAUDE_PID.json" "$CLAUDE_PID" "session-$k" "/home/dev/project-$k" "${statuses[$k]}" \
    "$((now_ms - (2 * 3600 + 7 * 60 * k) * 1000))" "task $k"
done

cases=(bare floor floor+poll)
declare -A path_of_case=([bare]="$bare" [floor]="$bare" [floor+poll]="$bare")
declare -A config_of_case=([bare]="$BENCH_TMP/no-agent" [floor]="$BENCH_TMP/no-agent" [floor+poll]="$BENCH_TMP/no-agent")
declare -A args_of_case=([floor]="--timers" [floor+poll]="--timers --poll")
for name in "${names[@]}"; do
  [ "$name" = bare ] && continue
  cases+=("$name-0" "$name-10")
  path_of_case[$name-0]=${path_of[$name]}; config_of_case[$name-0]="$BENCH_TMP/no-agent"
  path_of_case[$name-10]=${path_of[$name]}; config_of_case[$name-10]="$agent"
done

declare -A displays
for c in "${cases[@]}"; do bench_start_x; displays[$c]=$BENCH_DISPLAY; done

declare -A results ui_of web_of net_of
for run in $(seq "$runs"); do
  declare -A pids=() started=()
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086  # the arguments are words
    bench_launch "$c-$run" "${path_of_case[$c]}" "${displays[$c]}" "${config_of_case[$c]}" ${args_of_case[$c]:-}
    pids[$c]=$LAUNCHED_PID; started[$c]=$LAUNCHED_AT
  done
  for c in "${cases[@]}"; do
    bench_wait_loaded "$c-$run" "${pids[$c]}" >/dev/null || { echo "run $run: $c did not load its five pages" >&2; exit 1; }
  done
  # Idle begins after start-up and after the program's first update check, which it makes
  # 60 s after it starts (and then once a day): a window from 30 s to 90 s held that check.
  bench_sleep_until "$(awk -v t="${started[${cases[-1]}]}" -v d="$settle" 'BEGIN{printf "%.6f\n", t + d}')"
  # All trees at once, at the start and the end of the window: CPU time in nanoseconds.
  roots=(); for c in "${cases[@]}"; do roots+=("${pids[$c]}"); done
  mapfile -t before < <(python3 bench/tree_cpu.py "${roots[@]}")
  t0=$(date +%s.%N)
  sleep "$seconds"
  mapfile -t after < <(python3 bench/tree_cpu.py "${roots[@]}")
  t1=$(date +%s.%N)
  line="run $run:"
  for i in "${!cases[@]}"; do
    c=${cases[$i]}
    read -r tree ui web net < <(awk -v t0="$t0" -v t1="$t1" -v a="${after[$i]}" -v b="${before[$i]}" '
      BEGIN{ split(a, x, " "); split(b, y, " ");
        for (k = 1; k <= 4; k++) printf "%.3f ", (x[k] - y[k]) / 1e9 / (t1 - t0) * 100; print "" }')
    results[$c]+="$tree "; ui_of[$c]+="$ui "; web_of[$c]+="$web "; net_of[$c]+="$net "
    line+=" $c $tree % (UI $ui, web $web, network $net);"
  done
  echo "$line"
  for c in "${cases[@]}"; do bench_stop "${pids[$c]}"; done
done

med() { printf '%s\n' $1 | median; }
echo "medians of $runs runs of ${seconds} s, CPU in % of one core (whole tree; UI, web and network processes);" \
  "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg):"
bare_cpu=$(med "${results[bare]}")
floor_cpu=$(med "${results[floor]}")
poll_cpu=$(med "${results[floor+poll]}")
for c in "${cases[@]}"; do
  cpu=$(med "${results[$c]}")
  printf '  %-12s %6.3f %% (UI %.3f, web %.3f, network %.3f)' "$c" "$cpu" "$(med "${ui_of[$c]}")" \
    "$(med "${web_of[$c]}")" "$(med "${net_of[$c]}")"
  if [ "$c" != bare ]; then
    printf '; %+.3f over bare, %s x floor, %s x floor+poll' "$(awk -v a="$cpu" -v b="$bare_cpu" 'BEGIN{print a - b}')" \
      "$(ratio "$cpu" "$floor_cpu")" "$(ratio "$cpu" "$poll_cpu")"
  fi
  echo
done
