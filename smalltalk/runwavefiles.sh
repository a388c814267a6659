#!/usr/bin/env bash
# Wave files written by the image, read by sox: each of 8 and 16 bits, mono
# and stereo, with the sample count, channels, size and rate it was given;
# a file sox writes read back by the image; speech frames through the image
# against toast and untoast.
# runwavefiles.sh PLOVEX IMAGE
set -uo pipefail
plovex=$1 image=$2
command -v sox >/dev/null || { echo "sox is not installed: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { timeout 120 "$plovex" -headless "$image" eval "$1"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

for bits in 8 16; do
  for channels in 1 2; do
    file=$work/tone-$bits-$channels.wav
    run "(WaveFile tone: 1001 channels: $channels bits: $bits) writeTo: '$file'" > /dev/null || fail "writing $file"
    [ "$(sox --i -s "$file")" = 1002 ] || fail "$file: $(sox --i -s "$file") samples, not 1002"
    [ "$(sox --i -c "$file")" = "$channels" ] || fail "$file: not $channels channels"
    [ "$(sox --i -b "$file")" = "$bits" ] || fail "$file: not $bits bits"
    [ "$(sox --i -r "$file")" = 8000 ] || fail "$file: not 8000 samples a second"
    # The tone's peak is 12000 of 32768.
    level=$(sox "$file" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
    awk -v l="$level" 'BEGIN { exit !(l > 0.33 && l < 0.40) }' || fail "$file: peak $level"
  done
done

sox -n -r 8000 -b 16 -c 2 "$work/sox.wav" synth 0.1 sine 300 || fail "sox could not write"
answer=$(run "| w | w := WaveFile named: '$work/sox.wav'. {w sampleCount. w channels size. w bits. w rate}")
[ "$answer" = "#(800 2 16 8000)" ] || fail "the image read sox's file as $answer"
# Speech frames: toast's decoded by the image as untoast decodes them, and
# the image's decoded by untoast as libgsm's are (the tone through toast).
if command -v toast >/dev/null && command -v untoast >/dev/null; then
  run "(WaveFile tone: 1600 channels: 1 bits: 16) writeTo: '$work/speech.wav'" > /dev/null
  sox "$work/speech.wav" -t raw "$work/speech.raw" || fail "sox could not read the tone"
  toast -l -c "$work/speech.raw" > "$work/toast.gsm" || fail "toast"
  untoast -l -c "$work/toast.gsm" > "$work/untoast.raw" || fail "untoast"
  run "GSMCodec decompressFrames: '$work/toast.gsm' toWave: '$work/ours.wav'" > /dev/null || fail "decoding toast's frames"
  sox "$work/ours.wav" -t raw - | cmp -s - "$work/untoast.raw" || fail "toast's frames decoded by the image"
  run "GSMCodec compressWave: '$work/speech.wav' to: '$work/ours.gsm'" > /dev/null || fail "encoding"
  cmp -s "$work/ours.gsm" "$work/toast.gsm" || fail "the image's frames are not toast's"
  untoast -l -c "$work/ours.gsm" | cmp -s - "$work/untoast.raw" || fail "the image's frames decoded by untoast"
fi
echo "wave files: ok"
