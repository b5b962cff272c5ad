#!/usr/bin/env bash
# Start-up benchmark under Xvfb with openbox, the program beside the bare five-view shell
# (and BASELINE when set; see bench/lib.sh), one after the other in every run, the order
# turning from run to run:
#  - the time from process start until all five pages have finished loading;
#  - the memory ten seconds after the start, of the program's own (UI) process, WebKit's web
#    and network processes, and the whole process tree: the proportional set size (PSS,
#    shared pages divided among the processes that map them, so it moves with what else
#    runs on the machine), and beside it the private dirty size (the written pages of that
#    process alone, which does not); see tree_memory in bench/lib.sh.
# Prints each run, then the medians and each program's ratio to the bare shell.
# Usage: bench/startup.sh [RUNS] (default 5).
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-5}

bench_start_x
display=$BENCH_DISPLAY
declare -A loads pss_ui pss_web pss_net pss_tree dirty_ui dirty_web dirty_net dirty_tree
for run in $(seq "$runs"); do
  order=("${names[@]}")
  shift_by=$(((run - 1) % ${#order[@]}))
  order=("${order[@]:shift_by}" "${order[@]:0:shift_by}")
  for name in "${order[@]}"; do
    bench_launch "$name-$run" "${path_of[$name]}" "$display" "$BENCH_TMP/no-agent"
    pid=$LAUNCHED_PID
    load=$(bench_wait_loaded "$name-$run" "$pid") || { echo "run $run: $name did not load its five pages" >&2; exit 1; }
    bench_sleep_until "$(awk -v t="$LAUNCHED_AT" 'BEGIN{printf "%.6f\n", t + 10}')"
    read -r ui web net tree dui dweb dnet dtree < <(tree_memory "$pid")
    bench_stop "$pid"
    printf 'run %d %-8s pages loaded after %7.1f ms; PSS UI %5.1f, web %5.1f, network %5.1f, tree %5.1f MB; private dirty UI %5.1f, web %5.1f, network %5.1f, tree %5.1f MB\n' \
      "$run" "$name" "$load" "$ui" "$web" "$net" "$tree" "$dui" "$dweb" "$dnet" "$dtree"
    loads[$name]+="$load "; pss_ui[$name]+="$ui "; pss_web[$name]+="$web "
    pss_net[$name]+="$net "; pss_tree[$name]+="$tree "
    dirty_ui[$name]+="$dui "; dirty_web[$name]+="$dweb "; dirty_net[$name]+="$dnet "; dirty_tree[$name]+="$dtree "
  done
done

med() { printf '%s\n' $1 | median; }
echo "medians of $runs runs (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)):"
bare_load=$(med "${loads[bare]}")
bare_tree=$(med "${pss_tree[bare]}")
bare_dtree=$(med "${dirty_tree[bare]}")
for name in "${names[@]}"; do
  load=$(med "${loads[$name]}"); tree=$(med "${pss_tree[$name]}"); dtree=$(med "${dirty_tree[$name]}")
  printf '  %-8s pages loaded after %7.1f ms (%s x bare)\n' "$name" "$load" "$(ratio "$load" "$bare_load")"
  printf '  %-8s PSS UI %5.1f, web %5.1f, network %5.1f, tree %5.1f MB (%s x bare)\n' "" \
    "$(med "${pss_ui[$name]}")" "$(med "${pss_web[$name]}")" "$(med "${pss_net[$name]}")" "$tree" "$(ratio "$tree" "$bare_tree")"
  printf '  %-8s private dirty UI %5.1f, web %5.1f, network %5.1f, tree %5.1f MB (%s x bare)\n' "" \
    "$(med "${dirty_ui[$name]}")" "$(med "${dirty_web[$name]}")" "$(med "${dirty_net[$name]}")" "$dtree" "$(ratio "$dtree" "$bare_dtree")"
done
