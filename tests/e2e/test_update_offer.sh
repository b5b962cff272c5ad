#!/usr/bin/env bash
# The program pointed at a local HTTPS feed that offers a newer signed release: 60 s after
# start it checks, downloads and verifies the release and publishes "update-offered" to
# its pages, within 70 s of start.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/feed.sh"

e2e_start_x
feed_init || finish
feed_serve || finish
feed_install_tree "$E2E_TMP/release-tree" 9.0.0
feed_publish "$E2E_TMP/release-tree" 9.0.0 "What is new in 9.0.0" || finish

started=$(date +%s%3N)
# shellcheck disable=SC2046
BLADECAGE=$BLADECAGE_FEED_APP e2e_start_app WEBVIEW_TRACE_EVENTS=1 $(feed_app_env)
check "all five pages load" e2e_wait_loaded

offered() { grep -q '^webview: event update-offered ' "$E2E_TMP/app.err"; }
poll_until 75 0.05 --while-alive "$APP_PID" offered
elapsed_ms=$(($(date +%s%3N) - started))
elapsed=$((elapsed_ms / 1000))
echo "update-offered after ${elapsed_ms} ms; $(grep -m1 '^webview: loaded ' "$E2E_TMP/app.err")"
check "update-offered is published" offered
check "within 70 s of start (took ${elapsed} s)" test "$elapsed" -le 70
check "not before the first check at 60 s (took ${elapsed} s)" test "$elapsed" -ge 60
check "the pages listening to the offer receive it" \
  grep -qE '^webview: event update-offered to [1-9][0-9]* page listener' "$E2E_TMP/app.err"
check "the offer carries the version and the notes" \
  grep -qF '{"version":"9.0.0","notes":"What is new in 9.0.0"}' "$E2E_TMP/app.err"
check "the manifest was asked for once" test "$(feed_requests latest.json)" -eq 1
check "the archive was downloaded once" test "$(feed_requests "$(basename "$FEED_ARCHIVE")")" -eq 1
check "nothing withdrew it" bash -c "! grep -q '^webview: event update-withdrawn ' '$E2E_TMP/app.err'"
check "the program still runs" kill -0 "$APP_PID"
finish
