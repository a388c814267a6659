#!/usr/bin/env bash
# Plovex.exe's window under Xvfb: the kernel's window test runs in the
# window while windowdriver.exe reads the screen back and sends real input.
# Checked here: the driver's findings, the events the image printed, the
# clipboard text it read, printing failing without a printer, the settings
# file written back with the menu's change, and the exit status 1 of a
# window closed with Yes.
set -u
build="$1" exe="$2" driver="$3" sources="$4"
if [ -z "${PLOVEX_IN_XVFB:-}" ]; then
  PLOVEX_IN_XVFB=1 exec timeout 280 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work/program" "$work/out"
cp "$exe" "$work/program/Plovex.exe"

source "$(dirname "$0")/../../kernelsources.sh"
kernel=$(kernel_sources "$sources")
"$build" --bare -o "$work/window.image" $kernel "$(dirname "$0")/window.st" || exit 1

# The image sees the window only when it is shown.
for mode in "" -headless; do
  seen="$(run_wine "$work/program/Plovex.exe" $mode "$(windows_path "$work/window.image")" check 2>&1 | tr -d '\r')"
  want=$([ -z "$mode" ] && echo "window: true" || echo "window: false")
  [ "$seen" = "$want" ] && echo "ok: ${mode:-shown}: $want" || fail "${mode:-shown}: $seen"
done
rm -f "$work/program/Plovex.ini"  # written back by those runs; the menu test wants it anew

out="$(windows_path "$work/out")"
WINE_SECONDS=150 run_wine "$work/program/Plovex.exe" "$(windows_path "$work/window.image")" windowtest "$out" \
  > "$work/plovex.txt" 2>&1 &
plovex=$!
WINE_SECONDS=150 run_wine "$driver" "$out" > "$work/driver.txt" 2>&1 &
driver_pid=$!

# The image's cursor as the X server shows it while the mouse is over the
# window: the form's black pixels (rows 0xFF00 >> r for r < 8, and the
# rightmost pixel of row 15), the rest transparent, hot spot 2, 3.
expected_cursor="hot 2 3"
for r in 0 1 2 3 4 5 6 7; do expected_cursor+=$'\n'"$(printf '%*s' $((8 - r)) '' | tr ' ' '#')$(printf '%*s' $((8 + r)) '' | tr ' ' '.')"; done
for r in 8 9 10 11 12 13 14; do expected_cursor+=$'\n'"................"; done
expected_cursor+=$'\n'"...............#"
for i in $(seq 300); do [ -e "$work/out/cursor.over" ] && break; sleep 0.1; done
sleep 0.5
cursor="$(timeout 20 python3 "$(dirname "$0")/xcursor.py" 2>&1)"
if [ "$cursor" = unavailable ]; then
  echo "skip: the X cursor cannot be read here (no libXfixes)"
else
  shown="$(head -1 <<<"$cursor")"$'\n'"$(tail -n +2 <<<"$cursor" | head -16 | cut -c1-16)"
  rest="$(tail -n +2 <<<"$cursor" | cut -c17- ; tail -n +18 <<<"$cursor")"
  if [ "$shown" = "$expected_cursor" ] && ! grep -q '[#o]' <<<"$rest"; then
    echo "ok: the cursor on the screen is the image's form, hot spot 2,3"
  else
    fail "the cursor on the screen:"; echo "$cursor"
  fi
fi
touch "$work/out/cursor.checked"
wait "$driver_pid"
driver_status=$?
wait "$plovex"
status=$?
tr -d '\r' < "$work/driver.txt"
output="$(tr -d '\r' < "$work/plovex.txt")"
[ "$driver_status" -eq 0 ] || fail "the driver found $driver_status faults"
[ "$status" -eq 1 ] && echo "ok: closed with Yes, status 1" || fail "Plovex.exe ended with status $status"

expect() {  # what the image must have printed
  if grep -qxF -- "$1" <<<"$output"; then echo "ok: $2"; else fail "$2: no line '$1'"; fi
}
expect "event 1 100 60 4 0 0 0" "a click at 100,60 arrives with the red button"
expect "event 1 100 60 0 0 0 0" "its release"
expect "event 2 65 1 0 0 0 0" "the key a goes down as virtual key 65"
expect "event 2 97 0 0 0 0 0" "the character a"
expect "event 2 31 1 0 0 0 0" "the down arrow as key 31 going down"
expect "event 2 31 0 0 0 0 0" "and its character copy"
expect "event 2 40 2 0 0 0 0" "its key-up as the virtual key"
expect "clipboard read 120 13 121 142" "clipboard text read with CR and the image's code for e acute"
expect "print: false" "printing fails without a printer"
expect "depth 2 shown: false" "a depth the window cannot show fails the display primitive"

ini="$(tr -d '\r' < "$work/program/Plovex.ini" 2>/dev/null)"
keys=$(grep -cE '^(DeferUpdate|ShowConsole|DynamicConsole|ReduceCPUUsage|ReduceCPUInBackground|1ButtonMouse|3ButtonMouse)=[01]$' <<<"$ini")
[ "$keys" -eq 7 ] && grep -qx "DeferUpdate=0" <<<"$ini" && echo "ok: Plovex.ini holds the seven preferences, DeferUpdate toggled off" ||
  fail "Plovex.ini: $ini"
if [ "$failures" -ne 0 ]; then echo "--- Plovex.exe printed:"; echo "$output"; fi
# PLOVEX_WINDOW_PICTURES names a directory to keep the screenshots in.
if [ -n "${PLOVEX_WINDOW_PICTURES:-}" ]; then
  mkdir -p "$PLOVEX_WINDOW_PICTURES" && cp "$work"/out/*.ppm "$work"/out/*.bits "$PLOVEX_WINDOW_PICTURES"/
fi
[ "$failures" -eq 0 ]
