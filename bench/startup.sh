#!/usr/bin/env bash
# Start-up benchmark of the real program under Xvfb with openbox:
#  - the time from process start until all five pages have finished loading,
#  - the proportional set size (PSS) of the whole process tree ten seconds after start.
# Prints each run and the medians. Usage: bench/startup.sh [RUNS] (default 5).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program=${BLADECAGE:-build/default/exe-desktop/bladecage}
tmp=$(mktemp -d /tmp/bladecage-bench.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

display=$((500 + RANDOM % 400))
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=":${display}"
for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 & pids+=($!)
sleep 0.5

tree_pids() {  # the process and all its descendants
  local root=$1
  echo "$root"
  for child in $(ps -o pid= --ppid "$root"); do tree_pids "$child"; done
}

median() { sort -n | awk '{a[NR]=$1} END{ if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2 }'; }

loads=()
pss=()
for run in $(seq "$runs"); do
  home="$tmp/home-$run"; mkdir -p "$home"
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
      CLAUDE_CONFIG_DIR="$tmp/none" WEBVIEW_TRACE_LOADS=1 NO_AT_BRIDGE=1 \
      "$program" >/dev/null 2>"$tmp/err-$run" &
  app=$!
  for _ in $(seq 400); do
    [ "$(grep -c '^webview: loaded ' "$tmp/err-$run")" -ge 5 ] && break
    sleep 0.025
  done
  load=$(awk '/^webview: loaded /{ if ($4 > m) m = $4 } END{print m}' "$tmp/err-$run")
  sleep 10
  total=0
  for p in $(tree_pids "$app"); do
    kb=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  kill -TERM "$app"; wait "$app" 2>/dev/null
  mb=$(awk -v k="$total" 'BEGIN{printf "%.1f", k/1024}')
  echo "run $run: all five pages loaded after ${load} ms; PSS of the process tree ${mb} MB"
  loads+=("$load"); pss+=("$mb")
done
echo "median: pages loaded after $(printf '%s\n' "${loads[@]}" | median) ms (goal < 1000);" \
     "PSS $(printf '%s\n' "${pss[@]}" | median) MB (goal < 200)"
