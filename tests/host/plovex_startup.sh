#!/usr/bin/env bash
# Runs the plovex program on command lines that must fail (no image to be
# found, a discovered file that is no image, a malformed option value), each
# with its message and a non-zero status; then loads a real image, named and
# discovered, and runs it to its end. Then the ends of a run: a module's
# shutdown at the quit, the heap bounded by -memory:.
set -u
plovex="$1"
make_image="$2"
build="$3"
files_source="$4"
exit_source="$5"
probe="$6"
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

expect_failure "Usage: plovex [vmOptions] imageFile [imageOptions]" "$plovex"
# A named image that is missing is an error, even with another image here.
printf 'not an image at all' > broken.image
expect_failure "cannot open image file missing.image: No such file or directory" "$plovex" missing.image
expect_failure "Usage: plovex [vmOptions] imageFile [imageOptions]" "$plovex" -memory: 12x
expect_failure "cannot open image file broken.image: not a Plovex image file" "$plovex" -headless
expect_failure "cannot open image file" "$plovex" -log: vm.log
grep -qF "cannot open image file" vm.log || { echo "FAIL: nothing in the -log: file"; failures=$((failures + 1)); }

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

# A copy of the program with the probe module beside it: the module is
# loaded by the image and must hear of the quit.
cd "$work"
mkdir program
cp "$plovex" program/plovex
cp "$probe" program/ShutdownProbe.so
"$build" --bare -o exit.image "$files_source" "$exit_source" >/dev/null || exit 1
expect_success "ShutdownProbe: shut down" program/plovex -headless exit.image

# -memory: bounds the heap: the runaway's allocation fails after at most
# that many megabytes, not when the machine is exhausted.
output="$(program/plovex -headless -memory: 16 exit.image runaway 2>&1)"; status=$?
megabytes=$(grep -c '^megabyte$' <<<"$output")
if [ "$status" -ne 255 ] || ! grep -qF "out of memory" <<<"$output" || [ "$megabytes" -gt 16 ]; then
  echo "FAIL: the runaway under -memory: 16 (status $status, $megabytes MB):"; tail -5 <<<"$output"
  failures=$((failures + 1))
else
  echo "ok: the runaway ended after $megabytes MB"
fi
expect_success "ShutdownProbe: shut down" program/plovex -headless -memory: 8 exit.image
# An image file larger than the bound is refused before anything is read.
cp exit.image large.image
head -c 2097152 /dev/zero >> large.image
expect_failure "needs more memory than -memory: 1 allows" program/plovex -headless -memory: 1 large.image

[ "$failures" -eq 0 ]
