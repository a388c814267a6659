#!/usr/bin/env bash
# Module libraries under Wine: found beside the program by plain name only,
# never in the current directory, never while sandboxed, and never in place
# of a built-in module (libraries named FilePlugin.dll and SecurityPlugin.dll
# beside the program end the process if loaded).
set -u
build="$1" exe="$2" sources="$3" probe="$4" later="$5" cwd="$6" impostor="$7"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work/program/plugins" "$work/current"
cp "$exe" "$work/program/Plovex.exe"
cp "$probe" "$work/program/WineProbeModule.dll"
cp "$probe" "$work/program/plugins/WineProbeModule.dll"
cp "$later" "$work/program/WineProbeLater.dll"
cp "$cwd" "$work/current/WineProbeCwd.dll"
cp "$impostor" "$work/program/FilePlugin.dll"
cp "$impostor" "$work/program/SecurityPlugin.dll"

"$build" --bare -o "$work/modules.image" "$sources/files.st" "$(dirname "$0")/modules.st" || exit 1
output="$(cd "$work/current" && run_wine "$work/program/Plovex.exe" -headless "$(windows_path "$work/modules.image")" 2>&1)"
status=$?
if [ "$status" -ne 0 ] || ! grep -qF "modules hold" <<<"$output"; then
  fail "modules (status $status): $output"
else
  echo "ok: module libraries:" $(grep '^ok ' <<<"$output" | tr -d '\r')
fi
[ "$failures" -eq 0 ]
