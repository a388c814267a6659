#!/usr/bin/env bash
# A serial run on a pseudo-terminal pair made by socat: the image writes
# every byte value on a port and reads the far end's answer with time-outs.
# Natively PLOVEX_COM1 names the terminal; under Wine (a fourth argument
# "wine") the registry maps COM12 to it, a port that only opens by its
# device-namespace name.
set -u
build="$1" program="$2" sources="$3" mode="${4:-native}"
here="$(dirname "$0")"
if [ "$mode" = wine ]; then source "$here/../win32/wine/wine.sh"; work="$wine_home"; else
  work="$(mktemp -d)"; trap 'rm -rf "$work"; kill $socat 2>/dev/null' EXIT
  failures=0; fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
fi
source "$(dirname "$0")/../kernelsources.sh"
kernel=$(kernel_sources "$sources")
"$build" --bare -o "$work/serial.image" $kernel "$here/serial.st" || exit 1

socat -d -d pty,raw,echo=0 pty,raw,echo=0 2> "$work/socat.txt" &
socat=$!
for i in $(seq 50); do [ "$(grep -c 'PTY is' "$work/socat.txt")" -ge 2 ] && break; sleep 0.1; done
near=$(grep -o 'PTY is .*' "$work/socat.txt" | sed -n 1p | cut -d' ' -f3)
far=$(grep -o 'PTY is .*' "$work/socat.txt" | sed -n 2p | cut -d' ' -f3)
[ -n "$near" ] && [ -n "$far" ] || { echo "FAIL: socat made no pair"; cat "$work/socat.txt"; exit 1; }
[ "$mode" = wine ] && trap 'kill $socat 2>/dev/null; wine_cleanup' EXIT

python3 "$here/serialfar.py" "$far" 30 > "$work/far.txt" 2>&1 &
farend=$!
for i in $(seq 100); do grep -q ready "$work/far.txt" && break; sleep 0.05; done
if [ "$mode" = wine ]; then
  timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$near" /f </dev/null >/dev/null 2>&1
  timeout 60 wineserver -w
  output="$(run_wine "$program" -headless "$(windows_path "$work/serial.image")" 12 2>&1 | tr -d '\r')"
else
  output="$(PLOVEX_COM1="$near" timeout 60 "$program" -headless "$work/serial.image" 1 2>&1)"
fi
status=$?
wait "$farend"; farstatus=$?
echo "$output"; cat "$work/far.txt"
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$farstatus" -eq 0 ] || fail "the far end did not get every byte value in order"
expect() { grep -qxF -- "$1" <<<"$output" && echo "ok: $2" || fail "$2: no line '$1'"; }
expect "opened" "the port opens on the terminal"
expect "nothing waiting: 0" "a read with nothing waiting answers at once, empty"
expect "wrote 256" "all 256 byte values are written"
expect "read 0 114 101 112 108 121 255" "the answer with 00 and FF arrives"
expect "closed" "closing twice is allowed"
[ "$failures" -eq 0 ] && echo "ok: serial ($mode)"
exit $((failures > 0))
