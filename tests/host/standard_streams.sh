#!/usr/bin/env bash
# The standard streams at the edges: the process started with a standard
# descriptor closed, a reader that goes away, standard output opened for
# reading and writing. Each run ends by itself with status 0, never a signal.
set -u
plovex="$1" build="$2" files_source="$3" streams_source="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build" --bare -o "$work/streams.image" "$files_source" "$streams_source" >/dev/null || exit 1
run() { "$plovex" -headless "$work/streams.image" "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A closed descriptor must not become the file the image opens next.
for closed in '>&-' '2>&-'; do
  rm -f "$work/opened.txt"
  eval "run opened \"$work\" $closed" >/dev/null 2>&1; status=$?
  if [ "$status" -ne 0 ]; then
    fail "opened with $closed: status $status"
  elif [ -s "$work/opened.txt" ]; then
    fail "opened with $closed: the file got '$(cat "$work/opened.txt")'"
  else
    echo "ok: opened with $closed"
  fi
done

# The reader leaves after one byte: the write fails and the image goes on.
errors="$work/errors.txt"
run flood 2>"$errors" | head -c 1 >/dev/null
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] || ! grep -qx "write failed" "$errors"; then
  fail "flood into a closed pipe: status $status, $(head -c 200 "$errors")"
else
  echo "ok: a broken pipe fails the write"
fi

# Output is written, never read, even when its descriptor can read.
printf 'contents the image must not see' >"$work/both.txt"
run readout 1<>"$work/both.txt" 2>"$errors"; status=$?
if [ "$status" -ne 0 ] || ! grep -qx "read refused" "$errors"; then
  fail "reading standard output: status $status, $(head -c 200 "$errors")"
else
  echo "ok: standard output is not read"
fi

[ "$failures" -eq 0 ]
