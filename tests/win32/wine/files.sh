#!/usr/bin/env bash
# Images that use the file module under Wine: the end-to-end file program
# (write, read back, delete, refused once file access is off), the system
# attributes, and the sandbox on Windows paths with the untrusted directory
# set in the Plovex.ini next to the program.
set -u
build="$1" exe="$2" sources="$3"
source "$(dirname "$0")/wine.sh"
here="$(dirname "$0")"
work="$wine_home/work"
mkdir -p "$work/program" "$work/files" "$work/inside" "$work/outside"
cp "$exe" "$work/program/Plovex.exe"
exe="$work/program/Plovex.exe"

"$build" --bare -o "$work/files.image" "$sources/files.st" || exit 1
output="$(run_wine "$exe" -headless "$(windows_path "$work/files.image")" "$(windows_path "$work/files")" 2>&1)"; status=$?
if [ "$status" -ne 0 ] || ! grep -qF "hello from the image, and refused outside the sandbox" <<<"$output"; then
  fail "files (status $status): $output"
elif [ -n "$(ls -A "$work/files")" ]; then
  fail "files left behind: $(ls "$work/files")"
else
  echo "ok: files read and written through FilePlugin"
fi

# Attributes: the program, the image by its long name although given by its
# short one, the first image option, the system's names, nothing for 5000,
# the program word.
mkdir -p "$work/long directory name"
"$build" --bare -o "$work/long directory name/attributes kernel.image" "$sources/files.st" "$here/attributes.st" || exit 1
short="$(timeout 60 winepath -s "$(windows_path "$work/long directory name/attributes kernel.image")" </dev/null 2>/dev/null)"
[ -n "$short" ] || short="$(windows_path "$work/long directory name/attributes kernel.image")"
output="$(run_wine "$exe" -headless "$short" first 2>&1 | tr -d '\r')"; status=$?
expected="$(windows_path "$exe")
$(windows_path "$work/long directory name/attributes kernel.image")
first
Win32
NT
IX86

$(windows_path "$exe")"
if [ "$output" != "$expected" ]; then
  fail "attributes (image given as $short):"; diff <(echo "$expected") <(echo "$output")
else
  echo "ok: attributes, the long name of $short"
fi

"$build" --bare -o "$work/sandbox.image" "$sources/files.st" "$here/sandbox.st" || exit 1
upper="$(windows_path "$work/inside" | tr a-z A-Z)"
check_sandbox() {  # how the untrusted directory was set
  local output status left
  # Links are refused, not followed: the file linked to keeps its bytes and
  # nothing is made where the dangling one points.
  echo target > "$work/inside/target.txt"
  ln -s "$work/inside/target.txt" "$work/inside/linked"
  ln -s "$work/outside/made.txt" "$work/inside/dangling"
  output="$(run_wine "$exe" -headless "$(windows_path "$work/sandbox.image")" \
            "$(windows_path "$work/inside")" "$(windows_path "$work/outside")" "$upper" 2>&1)"; status=$?
  if [ "$(cat "$work/inside/target.txt")" != target ] || [ -e "$work/outside/made.txt" ]; then
    fail "sandbox set by $1 wrote through a link: $(ls -l "$work/inside" "$work/outside")"
  fi
  rm -f "$work/inside/target.txt" "$work/inside/linked" "$work/inside/dangling" "$work/outside/made.txt"
  if [ "$status" -ne 0 ] || ! grep -qF "sandbox holds" <<<"$output"; then
    fail "sandbox set by $1 (status $status): $output"
  elif left="$(find "$work/inside" "$work/outside" -mindepth 1; ls "$work/escape.txt" 2>/dev/null)"; [ -n "$left" ]; then
    fail "sandbox set by $1 left files: $left"
  else
    echo "ok: the sandbox on Windows paths, set by $1:" $(grep '^ok ' <<<"$output" | tr -d '\r')
  fi
}
# A snapshot never writes through a link left under its temporary name: the
# file linked to keeps its bytes, and the image becomes a file of its own.
mkdir -p "$work/snapshot"
"$build" --bare -o "$work/snapshot/saved.image" "$sources/files.st" "$here/snapshot.st" || exit 1
echo linked > "$work/snapshot/linked.txt"
ln -s "$work/snapshot/linked.txt" "$work/snapshot/saved.image.tmp"
output="$(run_wine "$exe" -headless "$(windows_path "$work/snapshot/saved.image")" 2>&1 | tr -d '\r')"; status=$?
resumed="$(run_wine "$exe" -headless "$(windows_path "$work/snapshot/saved.image")" 2>&1 | tr -d '\r')"
if [ "$output" != saved ] || [ "$resumed" != resumed ]; then
  fail "snapshot (status $status): $output / $resumed"
elif [ "$(cat "$work/snapshot/linked.txt" 2>&1)" != linked ] || [ -L "$work/snapshot/saved.image" ]; then
  fail "snapshot wrote through the link: $(ls -l "$work/snapshot")"
else
  echo "ok: a snapshot beside a planted link"
fi

printf '[Security]\r\nUserDirectory=%s\\\r\n' "$(windows_path "$work/inside")" > "$work/program/Plovex.ini"
check_sandbox "Plovex.ini"
# The per-user registry value wins over the file, and gains its separator.
printf '[Security]\r\nUserDirectory=%s\\\r\n' "$(windows_path "$work/outside")" > "$work/program/Plovex.ini"
timeout 60 wine reg add 'HKCU\Software\Plovex' /v UserDirectory /d "$(windows_path "$work/inside")" /f \
  </dev/null >/dev/null 2>&1 || fail "reg add"
check_sandbox "the registry"
[ "$failures" -eq 0 ]
