#!/usr/bin/env bash
# The kernel images run headless through Plovex.exe under Wine exactly as
# through the native plovex: the same exit status and the same output
# (heap addresses in stack lines aside: the heaps lie elsewhere); so do
# their JPEG decodes.
set -u
plovex="$1" exe="$2" images="$3"
source "$(dirname "$0")/wine.sh"

without_addresses() { sed -E 's/^[0-9]+ ([0-9]+  )/ADDRESS \1/'; }

for name in kernel kernel-failing kernel-gcstress; do
  image="$images/$name.image"
  [ -f "$image" ] || { fail "$image is missing (build the native tree first)"; continue; }
  expected="$(cd "$wine_home" && "$plovex" -headless "$image" test 2>&1)"; expected_status=$?
  actual="$(cd "$wine_home" && run_wine "$exe" -headless "$(windows_path "$image")" test 2>&1)"; actual_status=$?
  if [ "$actual_status" -ne "$expected_status" ]; then
    fail "$name: status $actual_status under Wine, $expected_status natively"
  elif ! diff <(without_addresses <<<"$expected") <(without_addresses <<<"$actual"); then
    fail "$name: the output differs"
  else
    echo "ok: $name (status $actual_status): $(grep -E 'passed, ' <<<"$actual")"
  fi
done

# JPEG files cjpeg makes decode to the same size and checksum, or end with
# the same message and status, under Wine as natively.
pictures="$wine_home/pictures"
mkdir -p "$pictures"
python3 -c 'import sys; w, h = 45, 29; sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + bytes((x * 9 + y * 4 + c * 70 + (x ^ y) % 7) % 256 for y in range(h) for x in range(w) for c in range(3)))' \
  > "$pictures/picture.ppm"
cjpeg -quality 80 -sample 2x1 -restart 1 "$pictures/picture.ppm" > "$pictures/baseline.jpg"
cjpeg -grayscale "$pictures/picture.ppm" > "$pictures/gray.jpg"
cjpeg -progressive "$pictures/picture.ppm" > "$pictures/progressive.jpg"
head -c 300 "$pictures/baseline.jpg" > "$pictures/truncated.jpg"
comparable() { tr -d '\r' | grep -v '^decoded in ' | sed -E 's/^plovex: .*: JPEG: /plovex: JPEG: /'; }
for name in baseline gray progressive truncated; do
  file="$pictures/$name.jpg"
  "$plovex" -headless "$images/kernel.image" jpeg "$file" > "$pictures/native.txt" 2>&1; expected_status=$?
  run_wine "$exe" -headless "$(windows_path "$images/kernel.image")" jpeg "$(windows_path "$file")" > "$pictures/wine.txt" 2>&1
  actual_status=$?
  expected="$(comparable < "$pictures/native.txt")" actual="$(comparable < "$pictures/wine.txt")"
  if [ "$actual_status" -ne "$expected_status" ] || [ "$actual" != "$expected" ]; then
    fail "jpeg $name: under Wine status $actual_status, '$actual'; natively $expected_status, '$expected'"
  else
    echo "ok: jpeg $name (status $actual_status): $actual"
  fi
done
[ "$failures" -eq 0 ]
