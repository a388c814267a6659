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

expect_failure() {  # expected-text program-arguments...
  local expected="$1"; shift
  local output status
  output="$(run_wine "$exe" "$@" 2>&1)"; status=$?
  if [ "$status" -eq 0 ]; then fail "'$*' exited 0"
  elif ! grep -qF -- "$expected" <<<"$output"; then fail "'$*' printed: $output"
  else echo "ok: '$*' (status $status)"; fi
}

expect_failure "Could not open the Plovex image file" -headless missing.image
expect_failure "Usage: plovex [vmOptions] imageFile [imageOptions]" -headless -memory: 12x
expect_failure "Usage: plovex [vmOptions] imageFile [imageOptions]" -headless -memory: 4294967296
printf 'not an image at all' > broken/broken.image
(cd broken && expect_failure "Could not open the Plovex image file" -headless -log: vm.log)
grep -qF "Could not open the Plovex image file" broken/vm.log || fail "nothing in the -log: file"

# What the interpreter logs (the failing image's stack) reaches the file too.
run_wine "$exe" -headless "-log:$(windows_path "$work/stack.log")" \
  "$(windows_path "$images/kernel-failing.image")" test >/dev/null 2>&1
grep -qF "System class>>runTests" stack.log && echo "ok: -log: holds the stack" || fail "-log: file: $(cat stack.log 2>&1)"

cp "$images/kernel.image" found/
output="$(cd found && run_wine "$exe" -headless 2>&1)"; status=$?
[ "$status" -eq 0 ] && grep -q . <<<"$output" && echo "ok: the image in the current directory" ||
  fail "discovered image (status $status): $output"
[ "$failures" -eq 0 ]
