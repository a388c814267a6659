#!/usr/bin/env bash
# The image's compression options against the system's tools, both ways:
# gzip and gunzip (text, binary, empty and multi-member input), zlib and
# unzlib against Python's zlib, zip and unzip against zip and unzip -t.
# Damaged input ends with a message and a non-zero status.
# runcompression.sh PLOVEX IMAGE SOURCE_DIR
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

zlib() { python3 -c "import sys, zlib; sys.stdout.buffer.write(zlib.$1(sys.stdin.buffer.read()))"; }
for f in text binary empty; do
  zlib compress < "$work/$f" | run unzlib | cmp -s - "$work/$f" || fail "Python's zlib stream of $f read by the image"
  run zlib < "$work/$f" | zlib decompress | cmp -s - "$work/$f" || fail "the image's zlib stream of $f"
done

(cd "$work" && zip -q -9 archive.zip text binary empty && zip -q -0 stored.zip text)
cat "$work/text" "$work/binary" > "$work/members"
run unzip < "$work/archive.zip" | cmp -s - "$work/members" || fail "an archive made by zip read by the image"
run unzip < "$work/stored.zip" | cmp -s - "$work/text" || fail "a stored member read by the image"
run zip text < "$work/text" > "$work/ours.zip" || fail "the image's zip"
unzip -tq "$work/ours.zip" > /dev/null || fail "unzip -t on the image's archive"
unzip -p "$work/ours.zip" text | cmp -s - "$work/text" || fail "unzip -p on the image's archive"
head -c 3000 "$work/archive.zip" > "$work/cut.zip"
if run unzip < "$work/cut.zip" > /dev/null 2> "$work/cut.err"; then fail "a cut archive was accepted"; fi
grep -q "plovex: " "$work/cut.err" || fail "a cut archive failed without a message"
echo "compression round trips: ok"
