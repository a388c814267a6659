#!/usr/bin/env bash
# Builds files.st into an image and runs it: it must print its greeting,
# round-trip a file and be refused once file access is off.
set -u
build="$1" plovex="$2" source="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build" --bare -o "$work/files.image" "$source" || exit 1
output="$("$plovex" -headless "$work/files.image" "$work" 2>&1)"; status=$?
echo "$output"
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; exit 1; }
grep -qF "hello from the image, and refused outside the sandbox" <<<"$output" || { echo "FAIL: no greeting"; exit 1; }
[ ! -e "$work/note.txt" ] && [ ! -e "$work/refused.txt" ] || { echo "FAIL: files left behind"; exit 1; }
echo ok
