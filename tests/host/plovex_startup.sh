#!/usr/bin/env bash
# Runs the plovex program on command lines that must fail (no image to be
# found, a discovered file that is no image, a malformed option value), each
# with its message and a non-zero status; then loads a real image, named and
# discovered, and runs it to its end.
set -u
plovex="$1"
make_image="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

expect_failure() {  # expected-text command...
  local expected="$1"; shift
  local output status
  output="$("$@" 2>&1)"; status=$?
  if [ "$status" -eq 0 ]; then
    echo "FAIL: '$*' exited 0"; failures=$((failures + 1))
  elif ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL: '$*' printed:"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok: '$*' (status $status)"
  fi
}

expect_failure "Usage: plovex [vmOptions] imageFile [imageOptions]" "$plovex" missing.image
expect_failure "Usage: plovex [vmOptions] imageFile [imageOptions]" "$plovex" -memory: 12x
printf 'not an image at all' > broken.image
expect_failure "Could not open the Plovex image file 'broken.image'" "$plovex" -headless
expect_failure "Could not open the Plovex image file" "$plovex" -log: vm.log
grep -qF "Could not open the Plovex image file" vm.log || { echo "FAIL: nothing in the -log: file"; failures=$((failures + 1)); }

expect_success() {  # expected-text command...
  local expected="$1"; shift
  local output status
  output="$("$@" 2>&1)"; status=$?
  if [ "$status" -ne 0 ] || ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL: '$*' (status $status) printed:"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok: '$*'"
  fi
}

mkdir found && cd found
"$make_image" demo.image >/dev/null
# The demo image adds 3 and 4 and quits.
expect_success "" "$plovex" -headless demo.image first second
expect_success "" "$plovex"
expect_success "" "$plovex" "$work/found/demo.image"

[ "$failures" -eq 0 ]
