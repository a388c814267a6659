#!/usr/bin/env bash
# The kernel image's HTTP server in Plovex.exe under Wine, reached from
# Linux: curl downloads files byte-identical, a missing one is a 404, and
# ab's requests over 16 connections all succeed.
set -u
exe="$1" image="$2"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work/www"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
: > "$work/www/empty"
head -c 1000000 /dev/urandom > "$work/www/million"
printf 'hello from Windows\n' > "$work/www/hello.txt"
port="$(free_port)"
WINE_SECONDS=120 run_wine "$exe" -headless "$(windows_path "$image")" httpd "$port" "$(windows_path "$work/www")" \
  >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  curl -s -o /dev/null -m 2 "http://127.0.0.1:$port/hello.txt" && break
  sleep 0.3
done
for f in empty million hello.txt; do
  timeout 30 curl -sf -o "$work/got-$f" "http://127.0.0.1:$port/$f" || fail "curl $f"
  cmp -s "$work/got-$f" "$work/www/$f" || fail "$f differs"
done
status="$(timeout 30 curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/missing")"
[ "$status" = "404" ] || fail "a missing file answered $status"
load="$(timeout 60 ab -q -n 400 -c 16 "http://127.0.0.1:$port/hello.txt" 2>&1)"
grep -qE '^Failed requests: +0$' <<<"$load" && grep -qE '^Complete requests: +400$' <<<"$load" ||
  fail "ab: $load"
kill "$server" 2>/dev/null
[ "$failures" -eq 0 ] && echo "ok: Plovex.exe serves files to curl and ab"
[ "$failures" -eq 0 ]
