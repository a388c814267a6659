#!/usr/bin/env bash
# Ctrl-C at the console under Wine: as on POSIX, "interrupted" and the
# stack of the process that was running, then status 130.
set -u
build="$1" exe="$2" sources="$3"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work"
"$build" -o "$work/interrupt.image" "$sources/interrupt.st" || exit 1

for mode in loop forked; do
  timeout 120 python3 "$sources/interrupt.py" key "$work/err" wine "$exe" -headless \
    "$(windows_path "$work/interrupt.image")" "$mode" >/dev/null
  status=$? err=$(cat "$work/err")
  if [ "$status" -ne 130 ] || [ "$(head -1 <<<"$err")" != "interrupted" ]; then
    fail "$mode: status $status: $err"
  elif ! grep -qF "	Busy class>>loop (" <<<"$err"; then
    fail "$mode: not the running process's stack: $err"
  else
    echo "ok: Ctrl-C in $mode"
  fi
done
[ "$failures" -eq 0 ]
