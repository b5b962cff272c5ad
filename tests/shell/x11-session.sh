# The pieces the end-to-end tests and the benchmarks both need to run the program on its
# own X server: a virtual X server with a window manager on a free display, a stand-in for
# the agent's process, the agent's session files, and a wait for a condition. (scripts/run
# uses the wait and the checks of its own X server and window manager.)
#
# The sourcing script sets SESSION_TMP, a folder for the fixture program, and SESSION_PIDS,
# the name of its array of started processes (it ends them when it exits).

# session_track PID: adds PID to the array named by SESSION_PIDS.
session_track() {
  local -n session_pids_=$SESSION_PIDS
  session_pids_+=("$1")
}

# poll_until SECONDS INTERVAL [--while-alive PID] COMMAND...: runs COMMAND every INTERVAL
# seconds until it succeeds (status 0) or SECONDS whole seconds have passed (status 1);
# with --while-alive it gives up as soon as the process PID has ended. COMMAND runs in this
# shell, so what it sets stays set.
poll_until() {
  local end=$((SECONDS + $1)) interval=$2 alive=""
  shift 2
  if [ "${1:-}" = --while-alive ]; then alive=$2; shift 2; fi
  while [ "$SECONDS" -le "$end" ]; do
    "$@" && return 0
    [ -n "$alive" ] && ! kill -0 "$alive" 2>/dev/null && return 1
    sleep "$interval"
  done
  return 1
}

# x11_start_server FIRST SPAN SCREEN LOG: Xvfb with the screen SCREEN ("WxHxDEPTH") on the
# first free display from a random one in FIRST .. FIRST+SPAN-1, its output in LOG; waits
# until it answers (at most 10 s) and sets X11_DISPLAY (":N"). DISPLAY is left as it was.
# A number that another server takes first (its lock file names that server) is passed
# over for the next one. The server keeps running when its last client leaves
# (-noreset): a reset then would refuse the clients that connect while it lasts, such as
# the window manager right after the check that the server answers.
x11_start_server() {
  local display=$(($1 + RANDOM % $2)) pid tries
  for tries in 1 2 3 4 5 6 7 8; do
    while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
    Xvfb ":${display}" -screen 0 "$3" -nolisten tcp -noreset >"$4" 2>&1 &
    pid=$!
    session_track "$pid"
    X11_DISPLAY=":${display}"
    poll_until 10 0.05 --while-alive "$pid" x11_serves "$pid" && return 0
    if kill -0 "$pid" 2>/dev/null; then
      echo "Xvfb on $X11_DISPLAY did not answer within 10 seconds" >&2
      return 1
    fi
    display=$((display + 1))
  done
  echo "Xvfb found no free display from :$1 on" >&2
  return 1
}
# x11_serves PID: whether the server PID holds X11_DISPLAY and answers on it.
x11_serves() {
  [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X${X11_DISPLAY#:}-lock")" = "$1" ] &&
    DISPLAY=$X11_DISPLAY xdpyinfo >/dev/null 2>&1
}

# x11_start_wm LOG: openbox on X11_DISPLAY, its output in LOG; waits until it has taken the
# screen (at most 10 s).
x11_start_wm() {
  local pid
  DISPLAY=$X11_DISPLAY openbox >"$1" 2>&1 &
  pid=$!
  session_track "$pid"
  poll_until 10 0.05 --while-alive "$pid" x11_wm_running && return 0
  echo "openbox did not take the screen of $X11_DISPLAY" >&2
  return 1
}
x11_wm_running() {
  DISPLAY=$X11_DISPLAY xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# x11_start FIRST XVFB_LOG WM_LOG: Xvfb (1920x1080) with openbox, as above; fails when
# either does not start.
x11_start() {
  x11_start_server "$1" 400 1920x1080x24 "$2" && x11_start_wm "$3"
}

# start_claude_process: a live process whose name contains "claude" (a copy of sleep under
# that name) for SESSION_AGENT_SECONDS (default 600); its process id in CLAUDE_PID.
start_claude_process() {
  [ -x "$SESSION_TMP/claude-fixture" ] || cp /bin/sleep "$SESSION_TMP/claude-fixture"
  "$SESSION_TMP/claude-fixture" "${SESSION_AGENT_SECONDS:-600}" </dev/null >/dev/null 2>&1 &
  CLAUDE_PID=$!
  session_track "$CLAUDE_PID"
}

# session_json PID SESSION_ID CWD STATUS UPDATED_AT_MS [NAME]: the agent's session file.
session_json() {
  local name_field=""
  [ $# -ge 6 ] && name_field=",\"name\":\"$6\""
  printf '{"version":"2.1.293","pid":%s,"sessionId":"%s","cwd":"%s","startedAt":1000,"status":"%s","statusUpdatedAt":%s%s}' \
    "$1" "$2" "$3" "$4" "$5" "$name_field"
}

# write_session DIR FILE PID SESSION_ID CWD STATUS UPDATED_AT_MS [NAME]: writes DIR/FILE at
# once (through a hidden temporary file in DIR).
write_session() {
  local dir=$1 file=$2
  shift 2
  session_json "$@" >"$dir/.$file.tmp" && mv "$dir/.$file.tmp" "$dir/$file"
}

# pages_loaded LOG: how many pages the program's load trace in LOG reports as loaded.
pages_loaded() { grep -c '^webview: loaded ' "$1" 2>/dev/null; }
# pages_have_loaded N LOG: at least N of them.
pages_have_loaded() { [ "$(pages_loaded "$2")" -ge "$1" ] 2>/dev/null; }
