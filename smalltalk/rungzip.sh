#!/usr/bin/env bash
# The image's gzip and gunzip options against the system's gzip and gunzip,
# both ways, on text, binary, empty and multi-member input; damaged input
# ends with a message and a non-zero status. rungzip.sh PLOVEX IMAGE SOURCE_DIR
set -uo pipefail
plovex=$1 image=$2 sources=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { timeout 120 "$plovex" -headless "$image" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

cat "$sources"/*.st > "$work/text"
head -c 400000 "$plovex" > "$work/binary"
: > "$work/empty"
printf 'x' > "$work/one"
for f in text binary empty one; do
  gzip -9 -c "$work/$f" > "$work/$f.gz"
  run gunzip < "$work/$f.gz" | cmp -s - "$work/$f" || fail "gzip -9 $f read by the image"
  run gzip < "$work/$f" > "$work/$f.ours.gz" || fail "the image's gzip of $f"
  gunzip -c "$work/$f.ours.gz" | cmp -s - "$work/$f" || fail "the image's gzip of $f read by gunzip"
  run gunzip < "$work/$f.ours.gz" | cmp -s - "$work/$f" || fail "the image's gzip of $f read by the image"
done
cat "$work/text.gz" "$work/one.gz" "$work/binary.ours.gz" > "$work/multi.gz"
cat "$work/text" "$work/one" "$work/binary" > "$work/multi"
run gunzip < "$work/multi.gz" | cmp -s - "$work/multi" || fail "a multi-member file"

size=$(stat -c %s "$work/text.gz")
head -c $((size / 2)) "$work/text.gz" > "$work/cut.gz"
cp "$work/text.gz" "$work/crc.gz"
printf '\x00' | dd of="$work/crc.gz" bs=1 seek=$((size - 6)) conv=notrunc status=none
for bad in cut crc; do
  if run gunzip < "$work/$bad.gz" > /dev/null 2> "$work/$bad.err"; then fail "$bad.gz was accepted"; fi
  grep -q "plovex: " "$work/$bad.err" || fail "$bad.gz failed without a message"
done
echo "gzip round trips: ok"
