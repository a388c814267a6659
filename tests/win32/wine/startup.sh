#!/usr/bin/env bash
# Start-up under Wine: command lines that must fail with their message and a
# non-zero status, the "-log:" file receiving what is logged, and an image
# found in the current directory.
set -u
exe="$1" images="$2"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work/broken" "$work/found"
cd "$work"

expect_failure() {  # expected-status expected-text program-arguments...
  local expected_status="$1" expected="$2"; shift 2
  local output status
  output="$(run_wine "$exe" "$@" 2>&1)"; status=$?
  if [ "$status" -ne "$expected_status" ]; then fail "'$*' exited $status, not $expected_status: $output"
  elif ! grep -qF -- "$expected" <<<"$output"; then fail "'$*' printed: $output"
  else echo "ok: '$*' (status $status)"; fi
}

# A named image that is missing is reported as on POSIX, never replaced by
# the image found in the current directory.
cp "$images/kernel.image" .
expect_failure 1 "cannot open image file missing.image: No such file or directory" -headless missing.image
rm kernel.image
expect_failure 1 "Usage: plovex [vmOptions] imageFile [imageOptions]" -headless -memory: 12x
expect_failure 1 "Usage: plovex [vmOptions] imageFile [imageOptions]" -headless -memory: 4294967296
printf 'not an image at all' > broken/broken.image
(cd broken && expect_failure 1 "cannot open image file broken.image: not a Plovex image file" -headless -log: vm.log)
grep -qF "cannot open image file broken.image" broken/vm.log || fail "nothing in the -log: file"
# A malformed image file: what is wrong, and status 255 as on POSIX.
head -c 200000 "$images/kernel.image" > broken/cut.image
expect_failure 255 "premature end of image file" -headless broken/cut.image

# What the interpreter logs when it gives up on an image reaches the file too.
run_wine "$exe" -headless "-log:$(windows_path "$work/fatal.log")" "$(windows_path "$work/broken/cut.image")" >/dev/null 2>&1
grep -qF "premature end of image file" fatal.log && echo "ok: -log: holds the fatal message" ||
  fail "-log: file: $(cat fatal.log 2>&1)"

cp "$images/kernel.image" found/
output="$(cd found && run_wine "$exe" -headless 2>&1)"; status=$?
[ "$status" -eq 0 ] && grep -q . <<<"$output" && echo "ok: the image in the current directory" ||
  fail "discovered image (status $status): $output"
[ "$failures" -eq 0 ]
