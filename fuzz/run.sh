#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=${2:-60}
corpus=$build/fuzz-corpus/image_load
mkdir -p "$corpus"
"$build/fuzz/fuzz_image_seeds" "$corpus"
"$build/fuzz/fuzz_image_load" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 25

# Segment loading, bounded to 30 seconds whatever SECONDS says.
segments=$build/fuzz-corpus/segment_load
mkdir -p "$segments"
"$build/fuzz/fuzz_segment_seeds" "$segments"
"$build/fuzz/fuzz_segment_load" -max_total_time=30 -max_len=65536 -rss_limit_mb=4096 \
  -print_final_stats=1 "$segments" 2>&1 | tail -n 25

# BitBlt objects and Forms, bounded to 30 seconds.
bitblt=$build/fuzz-corpus/bitblt
mkdir -p "$bitblt"
"$build/fuzz/fuzz_bitblt" -max_total_time=30 -max_len=4096 -rss_limit_mb=4096 \
  -print_final_stats=1 "$bitblt" 2>&1 | tail -n 25

# Inflate streams and their tables, bounded to 30 seconds.
inflate=$build/fuzz-corpus/inflate
mkdir -p "$inflate"
"$build/fuzz/fuzz_inflate" -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$inflate" 2>&1 | tail -n 25

# The compiler on source files, from the kernel's own, bounded to 30 seconds.
sources=$build/fuzz-corpus/compiler
mkdir -p "$sources"
cp "$(dirname "$0")"/../smalltalk/*/*.st "$sources"/
"$build/fuzz/fuzz_compiler" -max_total_time=30 -max_len=8192 -rss_limit_mb=4096 \
  -print_final_stats=1 "$sources" 2>&1 | tail -n 25

# Random methods through the engine, bounded to 30 seconds.
bytecode=$build/fuzz-corpus/bytecode
mkdir -p "$bytecode"
"$build/fuzz/fuzz_bytecode" -max_total_time=30 -max_len=1024 -rss_limit_mb=4096 \
  -print_final_stats=1 "$bytecode" 2>&1 | tail -n 25

# The large-integer and digital-signature primitives, bounded to 30 seconds.
largeint=$build/fuzz-corpus/largeint
mkdir -p "$largeint"
"$build/fuzz/fuzz_largeint" -max_total_time=30 -max_len=4096 -rss_limit_mb=4096 \
  -print_final_stats=1 "$largeint" 2>&1 | tail -n 25

# The float-array, matrix and FFT primitives, bounded to 30 seconds.
numerics=$build/fuzz-corpus/numerics
mkdir -p "$numerics"
"$build/fuzz/fuzz_numerics" -max_total_time=30 -max_len=4096 -rss_limit_mb=4096 \
  -print_final_stats=1 "$numerics" 2>&1 | tail -n 25
# The JPEG primitives, bounded to 30 seconds.
jpeg=$build/fuzz-corpus/jpeg
mkdir -p "$jpeg"
"$build/fuzz/fuzz_jpeg" -max_total_time=30 -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$jpeg" 2>&1 | tail -n 25

# The kernel image's JPEG decoder through the program, from small files
# cjpeg makes, bounded to 30 seconds.
jpegfiles=$build/fuzz-corpus/jpeg_image
mkdir -p "$jpegfiles"
python3 -c 'import sys; w, h = 19, 13; sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + bytes((x * 7 + y * 3 + c * 50) % 256 for y in range(h) for x in range(w) for c in range(3)))' \
  > "$jpegfiles/picture.ppm"
cjpeg -quality 50 "$jpegfiles/picture.ppm" > "$jpegfiles/seed-420.jpg"
cjpeg -quality 90 -sample 1x1 -restart 1 "$jpegfiles/picture.ppm" > "$jpegfiles/seed-444.jpg"
cjpeg -grayscale "$jpegfiles/picture.ppm" > "$jpegfiles/seed-gray.jpg"
rm "$jpegfiles/picture.ppm"
"$build/fuzz/fuzz_jpeg_image" -max_total_time=30 -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 "$jpegfiles" 2>&1 | tail -n 25

# The string and bitmap primitives, bounded to 30 seconds.
strings=$build/fuzz-corpus/strings
mkdir -p "$strings"
"$build/fuzz/fuzz_strings" -max_total_time=30 -max_len=4096 -rss_limit_mb=4096 \
  -print_final_stats=1 "$strings" 2>&1 | tail -n 25

# The sound and patch grid primitives, bounded to 30 seconds.
sound=$build/fuzz-corpus/sound
mkdir -p "$sound"
"$build/fuzz/fuzz_sound" -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$sound" 2>&1 | tail -n 25

# The sample and speech codec primitives, bounded to 30 seconds.
codecs=$build/fuzz-corpus/codecs
mkdir -p "$codecs"
"$build/fuzz/fuzz_codecs" -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$codecs" 2>&1 | tail -n 25

# A dropped packed bitmap into a bitmap file, bounded to 30 seconds.
dropbitmap=$build/fuzz-corpus/dropbitmap
mkdir -p "$dropbitmap"
"$build/fuzz/fuzz_dropbitmap" -max_total_time=30 -max_len=4096 -rss_limit_mb=4096 \
  -print_final_stats=1 "$dropbitmap" 2>&1 | tail -n 25
