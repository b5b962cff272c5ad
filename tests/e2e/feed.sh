# A local HTTPS release feed for the end-to-end tests. Source it after lib.sh:
#
#   feed_init                      throwaway minisign key, test CA, server certificate, free port
#   feed_serve                     openssl s_server on 127.0.0.1:$FEED_PORT, serving $FEED_DIR/www
#   feed_install_tree DIR [VER]    an install tree of the feed program ($BLADECAGE_FEED_APP) in DIR,
#                                  optionally of version VER (bladecage.version beside the program)
#   feed_publish TREE VER [NOTES]  scripts/package of TREE as VER, served as latest.json + archive
#   feed_answer PATH STATUS REASON [BODY-FILE] [CONTENT-TYPE]
#                                  any other answer for GET /PATH (e.g. 204, or 404 for the archive)
#   feed_app_env                   the environment that points the feed program at this feed;
#                                  start it with: BLADECAGE=$BLADECAGE_FEED_APP e2e_start_app $(feed_app_env)
#   feed_requests PATH             how many times PATH was asked for
#
# Variables: FEED_DIR, FEED_PORT, FEED_URL (the manifest's address), FEED_PUBKEY, FEED_KEY,
# FEED_CA (the CA certificate to trust).

feed_init() {
  FEED_DIR="$E2E_TMP/feed"
  mkdir -p "$FEED_DIR/www" "$FEED_DIR/release"
  FEED_PUBKEY="$FEED_DIR/feed.pub"
  FEED_KEY="$FEED_DIR/feed.key"
  FEED_CA="$FEED_DIR/ca.pem"
  minisign -G -W -f -p "$FEED_PUBKEY" -s "$FEED_KEY" </dev/null >/dev/null 2>&1 || { fail "minisign -G"; return 1; }
  (
    cd "$FEED_DIR" &&
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bladecage-e2e-ca -keyout ca.key -out ca.pem &&
    openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr &&
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >server.ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem
  ) >"$FEED_DIR/openssl.log" 2>&1 || { fail "test CA"; return 1; }
  FEED_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  FEED_URL="https://127.0.0.1:$FEED_PORT/latest.json"
}

feed_serve() {
  (cd "$FEED_DIR/www" && exec openssl s_server -HTTP -accept "127.0.0.1:$FEED_PORT" \
      -cert "$FEED_DIR/server.pem" -key "$FEED_DIR/server.key" </dev/null >>"$FEED_DIR/s_server.log" 2>&1) &
  E2E_PIDS+=($!)
  feed_answer ping 200 OK
  poll_until 10 0.05 feed_answers && return 0
  fail "the feed did not start on port $FEED_PORT"
  return 1
}

feed_answers() { curl -sf --cacert "$FEED_CA" "https://127.0.0.1:$FEED_PORT/ping" >/dev/null 2>&1; }

# feed_answer PATH STATUS REASON [BODY-FILE] [CONTENT-TYPE]: a whole raw response for s_server.
feed_answer() {
  local path=$1 status=$2 reason=$3 body=${4:-/dev/null} type=${5:-application/octet-stream}
  local size
  size=$(stat -L -c %s "$body" 2>/dev/null || echo 0)
  [ "$body" = /dev/null ] && size=0
  {
    printf 'HTTP/1.1 %s %s\r\nContent-Type: %s\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' \
      "$status" "$reason" "$type" "$size"
    cat "$body"
  } >"$FEED_DIR/www/$path.tmp" && mv "$FEED_DIR/www/$path.tmp" "$FEED_DIR/www/$path"
}

# The marker lists the tree's files, as the install step writes it.
feed_install_tree() {
  local dir=$1 version=${2:-} marker=$1/share/bladecage/install-tree.txt
  mkdir -p "$dir/bin" "$dir/share/bladecage"
  cp "$BLADECAGE_FEED_APP" "$dir/bin/bladecage"
  if [ -n "$version" ]; then echo "$version" >"$dir/bin/bladecage.version"; else rm -f "$dir/bin/bladecage.version"; fi
  {
    cat "$BLADECAGE_SOURCE/exe-desktop/install-tree.txt"
    echo bin/bladecage
    [ -z "$version" ] || echo bin/bladecage.version
    echo share/bladecage/install-tree.txt
  } >"$marker"
}

feed_publish() {
  local tree=$1 version=$2 notes=${3:-}
  local archive
  archive=$("$BLADECAGE_SOURCE/scripts/package" --tree "$tree" --version "$version" --key "$FEED_KEY" \
      --url-base "https://127.0.0.1:$FEED_PORT" --notes "$notes" --out "$FEED_DIR/release") ||
    { fail "scripts/package"; return 1; }
  feed_answer "$(basename "$archive")" 200 OK "$archive"
  feed_answer latest.json 200 OK "$FEED_DIR/release/latest.json" application/json
  FEED_ARCHIVE=$archive
}

feed_app_env() {
  echo "BLADECAGE_E2E_UPDATE_ENDPOINT=$FEED_URL BLADECAGE_E2E_UPDATE_PUBKEY_FILE=$FEED_PUBKEY BLADECAGE_E2E_UPDATE_TRUST_ROOTS=$FEED_CA"
}

feed_requests() {
  grep -cx "FILE:$1" "$FEED_DIR/s_server.log" 2>/dev/null || true
}
