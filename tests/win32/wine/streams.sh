#!/usr/bin/env bash
# A standard handle that names nothing is dropped at start-up: the image
# finds that stream absent instead of a number a file it opens may take.
set -u
probe="$1"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work"
cp "$probe" "$work/stdhandleprobe.exe"
output="$(run_wine "$work/stdhandleprobe.exe" 2>&1)"; status=$?
output="$(tr -d '\r' <<<"$output")"
if [ "$status" -ne 0 ]; then
  fail "a stale standard output handle (status $status): $output"
else
  echo "ok: a stale standard output handle is absent ($output)"
fi
[ "$failures" -eq 0 ]
