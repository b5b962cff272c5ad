#!/usr/bin/env bash
# Three live sessions in the three states: the cage window shows their three blades, in
# the stored order (attention, task-running, working), and the empty blade, each in the
# colours of the dark appearance. Reads the pixels of a screenshot.
source "$E2E_LIB"
e2e_start_x
config="$E2E_TMP/agent"
mkdir -p "$config/sessions"
now=$(($(date +%s) * 1000))
start_claude_process; p1=$CLAUDE_PID; start_claude_process; p2=$CLAUDE_PID; start_claude_process; p3=$CLAUDE_PID
write_session "$config/sessions" "$p1.json" "$p1" "s-working" "/home/dev/alpha" busy "$now" "w"
write_session "$config/sessions" "$p2.json" "$p2" "s-task" "/home/dev/beta" shell "$now" "t"
write_session "$config/sessions" "$p3.json" "$p3" "s-attention" "/home/dev/gamma" waiting "$now" "a"
e2e_start_app CLAUDE_CONFIG_DIR="$config"
check "pages load" e2e_wait_loaded 5

id=$(window_id BladeCage)
check "cage exists" test -n "$id"

# Blade k's card starts at (32 + 196 k, 32) in the page; its state light is a 10 px square
# at (12, ~16) inside the card.
declare -a backgrounds=("#241A1A" "#201D15" "#181F1A" "#131418")
declare -a lights=("#FA5572" "#F6C330" "#33D977")
names=(attention task-running working empty)
# light_shown K: blade K's state light is on the last screenshot.
light_shown() {
  local bx=$((wx + 32 + 196 * $1)) by=$((wy + 32)) dy c
  for dy in $(seq 12 26); do
    c=$(convert "$E2E_TMP/screen.png" -crop "1x1+$((bx + 17))+$((by + dy))" -depth 8 txt:- | awk 'NR==2{print $3}')
    near "$c" "${lights[$1]}" 12 && return 0
  done
  return 1
}
# The watcher's first pass has reached the page once the last of the three blades shows.
all_blades_drawn() {
  read -r wx wy < <(window_pos "$id")
  import -window root "$E2E_TMP/screen.png" && light_shown 2
}
check "the three blades are drawn" wait_for all_blades_drawn
echo "cage window at $wx $wy"
cp "$E2E_TMP/screen.png" "${E2E_SCREENSHOT:-/dev/null}" 2>/dev/null || true

# Each card's inside away from its text, and its light.
for k in 0 1 2 3; do
  bx=$((wx + 32 + 196 * k)); by=$((wy + 32))
  got=$(convert "$E2E_TMP/screen.png" -crop "1x1+$((bx + 150))+$((by + 70))" -depth 8 txt:- | awk 'NR==2{print $3}')
  check "blade $k (${names[$k]}) background ${backgrounds[$k]} (got $got)" near "$got" "${backgrounds[$k]}" 8
  if [ "$k" -lt 3 ]; then
    check "blade $k (${names[$k]}) state light ${lights[$k]}" light_shown "$k"
  fi
done
kill -TERM "$APP_PID"; wait "$APP_PID"
finish
