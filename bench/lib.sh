# Shared helpers of the benchmark scripts: the programs under test, their process trees,
# memory and CPU time, and medians; the X servers, the agent's processes and session files
# and the waits come from tests/shell/x11-session.sh. Sourced by startup.sh, idle.sh and
# latency.sh, which run from the top of the checkout.
#
# Programs: BLADECAGE (default build/default/exe-desktop/bladecage) is measured beside
# BARE_SHELL (default build/default/bench/bare_shell), the floor of five related WebKitGTK
# views; BASELINE, when set, is a second build of the program (say, of main) measured in the
# same run, so that a change is compared before and after on the same busy machine.
set -uo pipefail

program=${BLADECAGE:-build/default/exe-desktop/bladecage}
bare=${BARE_SHELL:-build/default/bench/bare_shell}
baseline=${BASELINE:-}
for p in "$program" "$bare" ${baseline:+"$baseline"}; do
  [ -x "$p" ] || { echo "not built: $p" >&2; exit 1; }
done

BENCH_TMP=$(mktemp -d /tmp/bladecage-bench.XXXXXX)
BENCH_PIDS=()
bench_cleanup() {
  for p in "${BENCH_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$BENCH_TMP"
}
trap bench_cleanup EXIT
# The X servers, the agent's processes (alive for a whole run) and session files, and the
# waits.
SESSION_TMP=$BENCH_TMP
SESSION_PIDS=BENCH_PIDS
SESSION_AGENT_SECONDS=3600
# shellcheck source=../tests/shell/x11-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/shell/x11-session.sh"

# The names under which each program appears in the tables, with their paths.
names=(bare program)
declare -A path_of=([bare]="$bare" [program]="$program")
if [ -n "$baseline" ]; then names+=(baseline); path_of[baseline]="$baseline"; fi

# bench_start_x: Xvfb (1920x1080) with openbox on a free display; sets BENCH_DISPLAY.
bench_start_x() {
  x11_start 500 /dev/null /dev/null || exit 1
  BENCH_DISPLAY=$X11_DISPLAY
}

# bench_launch TAG PATH DISPLAY CONFIG_DIR [ARGUMENT...]: starts a program with a fresh home
# folder and load tracing; its standard error in $BENCH_TMP/TAG.err, its process id in
# LAUNCHED_PID and the launch instant (seconds since the epoch) in LAUNCHED_AT.
bench_launch() {
  local tag=$1 path=$2 display=$3 config=$4 home="$BENCH_TMP/home-$1"
  shift 4
  rm -rf "$home"; mkdir -p "$home"
  LAUNCHED_AT=$(date +%s.%N)
  env DISPLAY="$display" HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
      XDG_CONFIG_HOME="$home/.config" CLAUDE_CONFIG_DIR="$config" WEBVIEW_TRACE_LOADS=1 NO_AT_BRIDGE=1 \
      "$path" "$@" >/dev/null 2>"$BENCH_TMP/$tag.err" &
  LAUNCHED_PID=$!
  BENCH_PIDS+=("$LAUNCHED_PID")
}

# bench_wait_loaded TAG PID: waits until the five pages have loaded (at most 20 s); prints the
# time of the last load in milliseconds since the process started, or nothing.
bench_wait_loaded() {
  local err="$BENCH_TMP/$1.err"
  poll_until 20 0.025 --while-alive "$2" pages_have_loaded 5 "$err"
  pages_have_loaded 5 "$err" || return 1
  awk '/^webview: loaded /{ if ($4 > m) m = $4 } END{print m}' "$err"
}

# bench_sleep_until EPOCH_SECONDS
bench_sleep_until() {
  local left
  left=$(awk -v t="$1" -v n="$(date +%s.%N)" 'BEGIN{d = t - n; print (d > 0 ? d : 0)}')
  sleep "$left"
}

# bench_stop PID: ends a program and waits for it.
bench_stop() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# The process and all its descendants.
tree_pids() {
  local root=$1 child
  echo "$root"
  for child in $(ps -o pid= --ppid "$root"); do tree_pids "$child"; done
}

# tree_memory PID: "UI WEB NETWORK TREE" proportional set sizes (PSS), then the same four
# as private dirty sizes, in MB: the program's own process, WebKit's web and network
# processes, and the whole tree (which also holds the sandbox's helpers).
#  - PSS counts each page a process maps, divided by the number of processes that map it:
#    the whole memory a process stands for, shared libraries and buffers included, but a
#    library's pages are shared among every process on the machine that maps them, so PSS
#    moves with what else runs.
#  - Private dirty (Private_Dirty) counts the pages that this process alone maps and has
#    written: its heap, stacks and JIT code and the data of its libraries it changed, memory
#    that exists for this process alone and goes when it ends. It does not move with what
#    else runs. Memory that processes of the tree share with each other (shared-memory
#    buffers, say) is in no process's private dirty; PSS holds it.
# (The private size, USS, adds Private_Clean: file pages, mostly libraries, that no other
# process maps at the moment, so it too moves with what else runs.)
tree_memory() {
  local root=$1 p comm pss dirty
  local -a sums=(0 0 0 0 0 0 0 0)
  for p in $(tree_pids "$root"); do
    read -r pss dirty < <(awk '/^Pss:/{p = $2} /^Private_Dirty:/{d = $2} END{print p + 0, d + 0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null)
    pss=${pss:-0}; dirty=${dirty:-0}
    comm=$(cat "/proc/$p/comm" 2>/dev/null)
    local slot=-1
    if [ "$p" = "$root" ]; then slot=0
    elif [ "$comm" = "WebKitWebProces" ]; then slot=1
    elif [ "$comm" = "WebKitNetworkPr" ]; then slot=2
    fi
    if [ "$slot" -ge 0 ]; then
      sums[slot]=$((sums[slot] + pss)); sums[slot + 4]=$((sums[slot + 4] + dirty))
    fi
    sums[3]=$((sums[3] + pss)); sums[7]=$((sums[7] + dirty))
  done
  awk -v s="${sums[*]}" 'BEGIN{ n = split(s, a, " "); for (i = 1; i <= n; i++) printf "%.1f%s", a[i] / 1024, (i < n ? " " : "\n") }'
}

median() { sort -g | awk '{a[NR]=$1} END{ if (NR == 0) print "-"; else if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2 }'; }

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b + 0 == 0) print "-"; else printf "%.2f\n", a / b }'; }
