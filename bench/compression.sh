#!/usr/bin/env bash
# The kernel image's gzip and gunzip options against the system's gzip -6
# and gunzip on the same input, in this run: compression.sh BUILD_DIR [MB]
# The input is text (the kernel's sources and the system's documentation)
# and binaries, MB megabytes of it (20 by default). Times are wall-clock and
# include start-up and the standard streams; the ratio is yardstick time /
# image time (below 1: the image slower).
set -euo pipefail
build=$1
megabytes=${2:-20}
plovex=$build/plovex
image=$build/images/kernel.image
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=$(cd "$(dirname "$0")/../smalltalk" && pwd)

{ cat "$sources"/*/*.st; find /usr/share/doc /usr/share/common-licenses -type f ! -name '*.gz' -size -1M -print0 2>/dev/null |
    xargs -0 cat 2>/dev/null; } | head -c $((megabytes * 1024 * 1024 / 2)) > "$work/input"
find /usr/bin -type f -print0 | xargs -0 cat 2>/dev/null | head -c $((megabytes * 1024 * 1024 / 2)) >> "$work/input" || true

seconds() { local start end; start=$(date +%s.%N); "$@"; end=$(date +%s.%N); echo "$end - $start" | bc; }
ours_gzip=$(seconds sh -c "'$plovex' -headless '$image' gzip < '$work/input' > '$work/ours.gz'")
their_gzip=$(seconds sh -c "gzip -6 -c '$work/input' > '$work/theirs.gz'")
ours_gunzip=$(seconds sh -c "'$plovex' -headless '$image' gunzip < '$work/theirs.gz' > '$work/back'")
their_gunzip=$(seconds sh -c "gunzip -c '$work/theirs.gz' > /dev/null")
cmp -s "$work/back" "$work/input" || { echo "the image's gunzip gave different bytes" >&2; exit 1; }
gunzip -c "$work/ours.gz" | cmp -s - "$work/input" || { echo "gunzip cannot read the image's gzip" >&2; exit 1; }
size=$(stat -c %s "$work/input")
printf 'input %d bytes\n' "$size"
printf 'gzip:   image %.2f s, gzip -6 %.2f s, ratio %.2f; size image/gzip %.4f\n' "$ours_gzip" "$their_gzip" \
  "$(echo "$their_gzip / $ours_gzip" | bc -l)" "$(echo "$(stat -c %s "$work/ours.gz") / $(stat -c %s "$work/theirs.gz")" | bc -l)"
printf 'gunzip: image %.2f s, gunzip %.2f s, ratio %.2f\n' "$ours_gunzip" "$their_gunzip" \
  "$(echo "$their_gunzip / $ours_gunzip" | bc -l)"
