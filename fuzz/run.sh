#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: run.sh BUILD_DIR SECONDS
# The image loader runs SECONDS (60 by default), every other target 30.
set -euo pipefail
build=$1
seconds=${2:-60}

# fuzz NAME SECONDS MAX_LEN [FLAG...]: runs fuzz_NAME on its corpus in
# BUILD_DIR/fuzz-corpus/NAME, which seeds may have been put in first.
fuzz() {
  local name=$1 time=$2 length=$3
  shift 3
  mkdir -p "$build/fuzz-corpus/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$time" -max_len="$length" -rss_limit_mb=4096 "$@" \
    -print_final_stats=1 "$build/fuzz-corpus/$name" 2>&1 | tail -n 25
}
corpus() { mkdir -p "$build/fuzz-corpus/$1" && echo "$build/fuzz-corpus/$1"; }

# Image loading, seeded with small images.
"$build/fuzz/fuzz_image_seeds" "$(corpus image_load)"
fuzz image_load "$seconds" 65536

# Segment loading, seeded with stored segments.
"$build/fuzz/fuzz_segment_seeds" "$(corpus segment_load)"
fuzz segment_load 30 65536

# BitBlt objects and Forms.
fuzz bitblt 30 4096

# Inflate streams and their tables.
fuzz inflate 30 4096 -timeout=10

# The compiler on source files, from the kernel's own.
cp "$(dirname "$0")"/../smalltalk/*/*.st "$(corpus compiler)"/
fuzz compiler 30 8192

# Random methods through the engine.
fuzz bytecode 30 1024

# The large-integer and digital-signature primitives.
fuzz largeint 30 4096

# The float-array, matrix and FFT primitives.
fuzz numerics 30 4096

# The JPEG primitives.
fuzz jpeg 30 8192 -timeout=10

# The kernel image's JPEG decoder through the program, from small files
# cjpeg makes.
jpegfiles=$(corpus jpeg_image)
python3 -c 'import sys; w, h = 19, 13; sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + bytes((x * 7 + y * 3 + c * 50) % 256 for y in range(h) for x in range(w) for c in range(3)))' \
  > "$jpegfiles/picture.ppm"
cjpeg -quality 50 "$jpegfiles/picture.ppm" > "$jpegfiles/seed-420.jpg"
cjpeg -quality 90 -sample 1x1 -restart 1 "$jpegfiles/picture.ppm" > "$jpegfiles/seed-444.jpg"
cjpeg -grayscale "$jpegfiles/picture.ppm" > "$jpegfiles/seed-gray.jpg"
rm "$jpegfiles/picture.ppm"
fuzz jpeg_image 30 4096 -timeout=20

# The string and bitmap primitives.
fuzz strings 30 4096

# The sound and patch grid primitives.
fuzz sound 30 4096 -timeout=10

# The sample and speech codec primitives.
fuzz codecs 30 4096 -timeout=10

# The vector engine.
fuzz vectorengine 30 4096 -timeout=10

# The 3D primitives and the rasteriser.
fuzz render3d 30 4096 -timeout=10

# The socket and resolver primitives on loopback; full-length inputs from
# the start, as a span past a buffer takes many calls.
fuzz sockets 30 256 -len_control=0 -timeout=10

# A dropped packed bitmap into a bitmap file.
fuzz dropbitmap 30 4096
