#!/usr/bin/env bash
# The kernel image's HTTP server against curl and a load tool, and its
# client against Python's server, all on free loopback ports.
set -u
plovex="$1" image="$2" build="$3" nosockets="$4"
work="$(mktemp -d)"
server=""
python=""
stop() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$python" ] && kill "$python" 2>/dev/null && wait "$python" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
fail() { echo "FAIL: $*"; [ -f "$work/server.log" ] && cat "$work/server.log"; exit 1; }

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Waits until something answers HTTP on the port, for at most 10 s.
wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  return 1
}

mkdir "$work/www"
: >"$work/www/empty.txt"
printf 'x' >"$work/www/one.txt"
head -c 5242880 /dev/urandom >"$work/www/big.bin"
head -c 1024 /dev/urandom >"$work/www/small.bin"
echo 'secret' >"$work/outside.txt"

port="$(free_port)"
timeout 120 "$plovex" -headless "$image" httpd "$port" "$work/www" >"$work/server.log" 2>&1 &
server=$!
wait_for "$port" || fail "the server does not answer on port $port"

for f in empty.txt one.txt big.bin; do
  timeout 30 curl -sf -o "$work/got-$f" "http://127.0.0.1:$port/$f" || fail "curl $f"
  cmp "$work/www/$f" "$work/got-$f" || fail "$f differs"
done
code() { timeout 10 curl -s -o /dev/null -w '%{http_code}' "$@"; }
[ "$(code "http://127.0.0.1:$port/missing.txt")" = 404 ] || fail "a missing file is not a 404"
[ "$(code --path-as-is "http://127.0.0.1:$port/../outside.txt")" = 400 ] || fail "../ is not refused"
[ "$(code --path-as-is "http://127.0.0.1:$port/%2e%2e/outside.txt")" = 400 ] || fail "an escaped ../ is not refused"
[ "$(code "http://127.0.0.1:$port/one%00.txt")" = 400 ] || fail "a NUL is not refused"
[ "$(code -X DELETE "http://127.0.0.1:$port/one.txt")" = 405 ] || fail "DELETE is not a 405"
# Two requests on one connection: curl reuses it.
reused="$(timeout 10 curl -s -o /dev/null -o /dev/null -w '%{num_connects}\n' "http://127.0.0.1:$port/one.txt" "http://127.0.0.1:$port/one.txt" | tail -1)"
[ "$reused" = 0 ] || fail "the connection was not kept alive"
type="$(timeout 10 curl -s -o /dev/null -w '%{content_type}' "http://127.0.0.1:$port/one.txt")"
[ "$type" = "text/plain; charset=utf-8" ] || fail "content type $type"

if command -v ab >/dev/null; then
  timeout 30 ab -q -k -c 16 -t 2 -n 1000000 "http://127.0.0.1:$port/small.bin" >"$work/ab.txt" 2>&1 || fail "ab: $(cat "$work/ab.txt")"
  grep -E '^(Complete|Failed) requests' "$work/ab.txt"
  grep -qE '^Failed requests: +0$' "$work/ab.txt" || fail "ab saw failed requests"
  grep -qE '^Non-2xx responses' "$work/ab.txt" && fail "ab saw errors"
else
  echo "ab is missing (scripts/install-deps.sh installs it): no load run"
fi
kill "$server"
wait "$server" 2>/dev/null
server=""

# The image's client fetches from Python's server.
pyport="$(free_port)"
(cd "$work/www" && exec timeout 60 python3 -m http.server --bind 127.0.0.1 "$pyport" >/dev/null 2>&1) &
python=$!
wait_for "$pyport" || fail "Python's server does not answer"
timeout 30 "$plovex" -headless "$image" get "http://127.0.0.1:$pyport/big.bin" >"$work/fetched" || fail "get failed"
cmp "$work/www/big.bin" "$work/fetched" || fail "the fetched file differs"
timeout 30 "$plovex" -headless "$image" get "http://127.0.0.1:$pyport/missing" >/dev/null && fail "get of a missing file succeeded"
# Switched off, socket access refuses create, connect and listen.
"$build" -o "$work/nosockets.image" "$nosockets" || fail "cannot build $nosockets"
refused="$(timeout 30 "$plovex" -headless "$work/nosockets.image")" || fail "sockets not refused: $refused"
[ "$(grep -c '^socket access is switched off$' <<<"$refused")" = 3 ] || fail "refusals: $refused"
echo ok
