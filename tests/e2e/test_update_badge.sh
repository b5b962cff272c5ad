#!/usr/bin/env bash
# The badge on the tray icon follows the update offer: a check from the tray's "Check for
# Updates…" finds a newer release on a local feed, the offer puts the badge dot into the
# icon's top-right corner (read from the screen's pixels), and skipping the version
# withdraws the offer and brings back the plain icon.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/update_lib.sh"
e2e_start_x
start_tray
check "the feed starts" feed_start
check "version 0.2.0 is published" feed_publish 0.2.0 "Faster blades."
install_tree "$E2E_TMP/app" 0.1.1
BLADECAGE="$E2E_TMP/app/bin/bladecage"
e2e_start_app CLAUDE_CONFIG_DIR="$E2E_TMP/no-agent"
check "pages load" e2e_wait_loaded 5
check "the icon is embedded in the tray" wait_until embedded

# Pixels of the icon at tray size, by their place in the 64 x 64 glyph: the dot's centre
# (52, 12) lies in the top-right outline's hollow without the badge; the outline's top
# stroke at (52, 1) is cut away around the dot with it; (32, 32) is between the squares.
at() { pixel $((ICON_X + ICON_W * $1 / 64)) $((ICON_Y + ICON_H * $2 / 64)); }
background=$(at 32 32)
foreground=$(at 15 15)
distinct() { ! near "$1" "$2" 40; }
check "the glyph stands out from the tray ($foreground on $background)" distinct "$foreground" "$background"
plain_icon() { near "$(at 52 12)" "$background" 24 && near "$(at 52 1)" "$foreground" 48; }
badged_icon() { near "$(at 52 12)" "$foreground" 24 && near "$(at 52 1)" "$background" 48; }
check "the icon starts plain" plain_icon

check_for_updates
check "the offer of the release found puts the badge on the icon" wait_until badged_icon

# "Skip This Version", the first of the three buttons at the bottom of the update window.
check "the update window shows" wait_until update_window_at
xdotool mousemove $((UX + 110)) $((UY + 420 - 18 - 12)) click 1
check "skipping withdraws the offer: the plain icon is back" wait_until plain_icon
finish
