# Helpers of the update end-to-end tests, sourced after lib.sh: a release feed over HTTPS
# on the loopback (openssl s_server answering raw response files), releases made with
# scripts/package from the builds of update-builds.cmake, install trees made with
# `cmake --install`, the tray icon in a system tray and the update window's page.
# shellcheck disable=SC1090,SC1091
source "$E2E_UPDATE_DIR/feed.env"
E2E_FEED_ROOT="$E2E_TMP/feed"
E2E_FEED_URL_BASE="https://127.0.0.1:$E2E_FEED_PORT/bladecage/releases"

# wait_until COMMAND...: until the command succeeds, for at most 30 seconds.
wait_until() { poll_until 30 0.05 "$@"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
lacks() { ! "$@"; }

# install_tree DIR VERSION: the build of VERSION, installed into DIR by cmake --install
# (stripped, as a release is).
install_tree() {
  cmake --install "$E2E_BUILD_DIR" --component "e2e-$2" --prefix "$1" --strip >/dev/null
}

# The installed program of VERSION, as a file to compare with.
installed_program() {
  local dir="$E2E_TMP/reference-$1"
  [ -x "$dir/bin/bladecage" ] || install_tree "$dir" "$1" || return 1
  echo "$dir/bin/bladecage"
}

feed_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$E2E_FEED_PORT") 2>/dev/null; }

# Starts the feed; it answers 204 (no update) until a release is published.
feed_start() {
  mkdir -p "$E2E_FEED_ROOT/bladecage/releases"
  feed_answer_none
  (cd "$E2E_FEED_ROOT" && exec openssl s_server -HTTP -quiet -accept "127.0.0.1:$E2E_FEED_PORT" \
     -cert "$E2E_FEED_CERT" -key "$E2E_FEED_CERT_KEY" </dev/null >"$E2E_TMP/feed.log" 2>&1) &
  E2E_PIDS+=($!)
  poll_until 10 0.05 feed_listens && return 0
  echo "the feed did not start on port $E2E_FEED_PORT:" >&2
  cat "$E2E_TMP/feed.log" >&2
  return 1
}

# raw_response FILE BODY_FILE [CONTENT_TYPE]: a whole HTTP/1.1 200 answer.
raw_response() {
  { printf 'HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' \
      "${3:-application/octet-stream}" "$(stat -c %s "$2")"
    cat "$2"; } >"$1.tmp" && mv "$1.tmp" "$1"
}

feed_answer_none() {
  printf 'HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n' >"$E2E_FEED_ROOT/bladecage/releases/latest.json"
}

# feed_publish VERSION NOTES: packages the build of VERSION and makes the feed offer it.
feed_publish() {
  local version=$1 notes=$2 tree="$E2E_TMP/release-tree-$1" out="$E2E_TMP/release-$1" archive
  install_tree "$tree" "$version" || return 1
  archive=$("$E2E_SOURCE_DIR/scripts/package" --tree "$tree" --version "$version" --key "$E2E_FEED_KEY" \
              --url-base "$E2E_FEED_URL_BASE" --notes "$notes" --out "$out") || return 1
  raw_response "$E2E_FEED_ROOT/bladecage/releases/$(basename "$archive")" "$archive"
  raw_response "$E2E_FEED_ROOT/bladecage/releases/latest.json" "$out/latest.json" application/json
}

# update_scene DIR: the scene of the tests that quit with a waiting update: an X server with
# a system tray, the feed offering release 0.2.0, and version 0.1.1 installed into DIR.
update_scene() {
  e2e_start_x
  start_tray
  check "the feed starts" feed_start
  check "release 0.2.0 is published" feed_publish 0.2.0 "Faster start."
  check "version 0.1.1 is installed into $1" install_tree "$1" 0.1.1
}

# Opens the Tray window from the icon unless it is open: its position in TX, TY.
tray_open() {
  local tray
  wait_until embedded || return 1
  tray=$(window_id Tray) || return 1
  if hidden "$tray"; then click_icon 1; fi
  # (Shown, and no longer veiled: a click on it would otherwise go to what lies below.)
  wait_until window_viewable "$tray" || return 1
  read -r TX TY <<<"$(window_pos "$tray")"
}

# The Tray window's menu items: with no sessions they start 19 px below its top, 26 px
# each. tray_item N clicks the Nth (0: the first below the separator).
tray_item() {
  tray_open || return 1
  xdotool mousemove $((TX + 60)) $((TY + 19 + $1 * 26 + 13)) click 1
}

# Whether the Nth item's line holds any text (the items follow the offer).
tray_row_inked() {
  tray_open || return 1
  import -window root -crop "120x14+$((TX + 8))+$((TY + 19 + $1 * 26 + 6))" -depth 8 txt:- 2>/dev/null |
    awk 'NR == 1 { next } { c = $0; sub(/.*#/, "", c); c = substr(c, 1, 6) } NR == 2 { bg = c }
         c != bg { inked = 1 } END { exit !inked }'
}

# "Check for Updates…": the first item, or the second while "Update Available…" is shown.
check_for_updates() { tray_item "${1:-0}"; }

# The update window's position: UX, UY.
update_window_at() {
  local id
  id=$(window_id "Update BladeCage") || return 1
  window_viewable "$id" || return 1
  read -r UX UY <<<"$(window_pos "$id")"
}

# The offer view has the white "Skip This Version" button near the window's bottom left
# (110 px from the left, 34 px above the bottom); without an offer the window background
# is there.
offer_shown() {
  update_window_at || return 1
  near "$(pixel $((UX + 110)) $((UY + 386)))" "#ffffff" 16
}

# The running program's executable: the same file as the build of VERSION.
runs_version() {
  local exe
  exe=$(readlink "/proc/$APP_PID/exe") || return 1
  [ "$exe" = "$2/bin/bladecage" ] && cmp -s "$exe" "$(installed_program "$1")"
}

# How far right the status line of the view without an offer is inked (pixels from the
# window's left edge; its text starts at 20): "Checking for updates…" ends near 150,
# "BladeCage X.Y.Z is up to date." near 195, a failure far beyond.
status_extent() {
  update_window_at || return 1
  import -window root -crop "460x13+$UX+$((UY + 52))" -depth 8 txt:- 2>/dev/null |
    awk -F'[,: ]+' 'NR == 1 { next } NR == 2 { bg = $0; sub(/.*#/, "", bg); bg = substr(bg, 1, 6) }
                    { c = $0; sub(/.*#/, "", c); if (substr(c, 1, 6) != bg && $1 > m) m = $1 }
                    END { print m + 0 }'
}
up_to_date_shown() { local x; x=$(status_extent) && [ "$x" -gt 175 ] && [ "$x" -lt 215 ]; }
