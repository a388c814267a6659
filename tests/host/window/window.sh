#!/usr/bin/env bash
# plovex's window under Xvfb: the kernel's window test runs in the window
# while this script reads the window back (import), sends real input
# (xdotool) and uses the clipboard (xclip). Checked: each Display Form
# against the screenshot, the event records the image printed, the cursor
# the X server shows, the clipboard both ways, and closing the window.
# Exit status 77 (skipped) where Xvfb or the tools are missing.
set -u
plovex="$1" build="$2" sources="$3"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in xvfb-run xdotool xclip xwininfo import python3; do
  command -v "$tool" > /dev/null || { echo "skip: no $tool"; exit 77; }
done
if [ -z "${PLOVEX_IN_XVFB:-}" ]; then
  # The window system's libraries keep memory to the end, past the leak check.
  export LSAN_OPTIONS="suppressions=$here/leaks.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  PLOVEX_IN_XVFB=1 exec timeout 280 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

source "$(dirname "$0")/../../kernelsources.sh"
kernel=$(kernel_sources "$sources")
"$build" --bare -o "$work/window.image" $kernel "$sources/tests/win32/wine/window.st" "$here/window.st" || exit 1

# A plovex built without SDL2 has no window to test.
seen="$("$plovex" "$work/window.image" check 2>&1)"
if grep -q "built without SDL2\|cannot be loaded" <<<"$seen"; then echo "skip: $seen"; exit 77; fi
[ "$seen" = "window: true" ] && ok "the image sees a window" || fail "shown: $seen"
seen="$("$plovex" -headless "$work/window.image" check 2>&1)"
[ "$seen" = "window: false" ] && ok "with -headless it sees none" || fail "-headless: $seen"

mkdir -p "$work/out"
"$plovex" "$work/window.image" windowtest "$work/out" > "$work/plovex.txt" 2>&1 &
pid=$!

await() {  # the image's marker file
  for i in $(seq 300); do [ -e "$work/out/$1" ] && return 0; sleep 0.1; done
  fail "no $1"; return 1
}
# The window once the image has shown its first picture in it.
await display32.ready || { cat "$work/plovex.txt"; exit 1; }
window=$(xdotool search --name "^Plovex" 2>/dev/null | head -1)
[ -n "$window" ] || { fail "no window"; cat "$work/plovex.txt"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null
key() { xdotool key --delay 30 "$@"; sleep 0.2; }

# The Form named, of that depth, against the window as the X server has it.
compare() {
  local name=$1 depth=$2 size
  await "$name.ready" || return
  sleep 0.3
  size=$(grep -o "^shown $name [0-9]*x[0-9]*" "$work/plovex.txt" | grep -o '[0-9]*x[0-9]*$')
  import -window "$window" -depth 8 "$work/$name.ppm"
  local result
  result="$(python3 "$here/screencheck.py" "$work/out/$name.bits" "${size%x*}" "${size#*x}" "$depth" "$work/$name.ppm")"
  if [ "$(head -1 <<<"$result")" = 0 ]; then ok "$name ($size at depth $depth) is on the screen as the image has it"
  else fail "$name: $result"; fi
}

compare display32 32; key n
compare demo 32
xdotool mousemove --window "$window" 100 60 click 1; sleep 0.2; key x
compare demoinput 32; key n
for d in 16 8 4 2 1; do compare "display$d" "$d"; key n; done

# Input: each line the image prints is a record without its time stamp.
await events.ready
xdotool mousemove --window "$window" 100 60; sleep 0.2
xdotool click 1; sleep 0.2
xdotool keydown shift click 3 keyup shift; sleep 0.2
xdotool click 4; sleep 0.1; xdotool click 5; sleep 0.2
key a Down F5 ctrl+b shift+Left alt+c

# The cursor the image set in that step: black where the form is 1, the
# rest transparent, hot spot 2, 3.
expected_cursor="hot 2 3"
for r in 0 1 2 3 4 5 6 7; do expected_cursor+=$'\n'"$(printf '%*s' $((8 - r)) '' | tr ' ' '#')$(printf '%*s' $((8 + r)) '' | tr ' ' '.')"; done
for r in 8 9 10 11 12 13 14; do expected_cursor+=$'\n'"................"; done
expected_cursor+=$'\n'"...............#"
cursor="$(timeout 20 python3 "$sources/tests/win32/wine/xcursor.py" 2>&1)"
if [ "$cursor" = unavailable ]; then
  echo "skip: the X cursor cannot be read here (no libXfixes)"
else
  shown="$(head -1 <<<"$cursor")"$'\n'"$(tail -n +2 <<<"$cursor" | head -16 | cut -c1-16)"
  rest="$(tail -n +2 <<<"$cursor" | cut -c17- ; tail -n +18 <<<"$cursor")"
  if [ "$shown" = "$expected_cursor" ] && ! grep -q '[#o]' <<<"$rest"; then ok "the cursor on the screen is the image's form, hot spot 2,3"
  else fail "the cursor on the screen:"; echo "$cursor"; fi
fi
key q

# Polled: the position and the button-and-modifier word while the red
# button is down with shift, then keystrokes with their modifier bits.
await polling.ready
xdotool mousemove --window "$window" 30 40; sleep 0.2
xdotool keydown shift mousedown 1; sleep 0.4
xdotool mouseup 1 keyup shift; sleep 0.2
key Down a ctrl+b shift+Left q

# The clipboard: the image's text with its CR as a line end, then text with
# a line end and an e acute back into the image.
await clipboard.ready
sleep 0.2
copied="$(timeout 5 xclip -o -selection clipboard | od -An -c | tr -s ' ')"
[ "$copied" = " o n e \n t w o" ] && ok "the image's clipboard text reads as one, LF, two" || fail "clipboard: '$copied'"
printf 'x\ny\xc3\xa9' | timeout 5 xclip -i -selection clipboard -t UTF8_STRING
sleep 0.2
key c

await close.ready
sleep 0.2
# Closing asks first: the box's default button, Yes, ends plovex with status 1.
python3 "$here/closewindow.py" "$window"
box=""
for i in $(seq 50); do box=$(xwininfo -root -children | awk '$2 == "\"Plovex\":" {print $1}'); [ -n "$box" ] && break; sleep 0.1; done
if [ -n "$box" ]; then
  ok "closing the window asks"
  sleep 0.3
  xdotool windowfocus --sync "$box" 2>/dev/null
  key Return
else
  fail "closing the window shows no question"
fi
for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "plovex still runs once its window is closed with Yes"; kill "$pid"; fi
wait "$pid"
status=$?
[ "$status" -eq 1 ] && ok "closed with Yes, status 1" || fail "plovex ended with status $status"

output="$(cat "$work/plovex.txt")"
expect() {  # what the image must have printed
  if grep -qxF -- "$1" <<<"$output"; then ok "$2"; else fail "$2: no line '$1'"; fi
}
expect "event 1 100 60 0 0 0 0" "the mouse at 100,60 arrives with no button"
expect "event 1 100 60 4 0 0 0" "a click at 100,60 arrives with the red button"
expect "event 1 100 60 2 1 0 0" "the right button with shift: yellow, shift"
expect "event 2 30 0 2 0 0 0" "the wheel up as control key 30"
expect "event 2 31 0 2 0 0 0" "the wheel down as control key 31"
expect "event 2 65 1 0 0 0 0" "the key a goes down as virtual key 65"
expect "event 2 97 0 0 0 0 0" "the character a"
expect "event 2 65 2 0 0 0 0" "its key-up"
expect "event 2 31 1 0 0 0 0" "the down arrow as key 31 going down"
expect "event 2 31 0 0 0 0 0" "and its character copy"
expect "event 2 40 2 0 0 0 0" "its key-up as the virtual key"
expect "event 2 116 1 0 0 0 0" "F5 as virtual key 116"
expect "event 2 66 1 2 0 0 0" "b with control goes down with the control modifier"
expect "event 2 2 0 2 0 0 0" "and types control-b"
expect "event 2 28 1 1 0 0 0" "the left arrow with shift"
expect "event 2 67 1 8 0 0 0" "c with alt"
expect "event 2 99 0 8 0 0 0" "types c with the alt modifier"
expect "poll mouse 30 40 12" "polled: the mouse at 30,40, red button and shift"
expect "poll key 31" "polled: the down arrow"
expect "poll key 97" "polled: a"
expect "poll key 514" "polled: control-b with the control bit"
expect "poll key 284" "polled: the left arrow with the shift bit"
expect "clipboard read 120 13 121 142" "clipboard text read with CR and the image's code for e acute"
if [ "$failures" -ne 0 ]; then echo "--- plovex printed:"; echo "$output"; fi
# PLOVEX_WINDOW_PICTURES names a directory to keep the screenshots in.
if [ -n "${PLOVEX_WINDOW_PICTURES:-}" ]; then mkdir -p "$PLOVEX_WINDOW_PICTURES" && cp "$work"/*.ppm "$PLOVEX_WINDOW_PICTURES"/; fi
[ "$failures" -eq 0 ]
