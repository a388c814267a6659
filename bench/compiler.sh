#!/usr/bin/env bash
# The compiler inside the kernel image against two yardsticks, in this run:
#
#   compiler.sh BUILD_DIR
#
# - compiling: the image compiles every method of the kernel from its kept
#   source (timed inside the image); the C++ compiler (plovex-build) builds the
#   kernel from its files; CPython's compile() takes a Python source of as
#   many lines as the image compiled. Each gives lines per second, best of
#   RUNS (3); the ratios are the yardstick's speed / the image's (above 1: the
#   image is slower).
# - start-up: `plovex kernel.image eval '3 + 4'` against `python3 -c` and
#   `lua5.4 -e`, each started STARTS (20) times; the ratio is the image's time /
#   the yardstick's. A missing interpreter is skipped.
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
plovex=$build/plovex image=$build/images/kernel.image builder=$build/tools/plovex-build
runs=${RUNS:-3} starts=${STARTS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
# Debian's interpreter first, as the kernel build takes it: a version manager's
# shim in front of another python3 would add its own start-up.
python=$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || command -v python3 )
fail() { echo "FAIL: $*" >&2; exit 1; }

best_image_ms=
for _ in $(seq "$runs"); do
  line=$("$plovex" -headless "$image" compilebench) || fail "compilebench"
  [[ $line =~ ^bench\ compile\ ([0-9]+):\ ([0-9]+)\ methods\ in\ ([0-9]+)\ ms$ ]] || fail "compilebench printed: $line"
  image_lines=${BASH_REMATCH[1]} ms=${BASH_REMATCH[3]}
  [ -z "$best_image_ms" ] || [ "$ms" -lt "$best_image_ms" ] && best_image_ms=$ms
done
[ "$best_image_ms" -gt 0 ] || best_image_ms=1

kernel_files=$(awk '/^set\(KERNEL_SOURCES$/ { inside = 1; next } inside && /^\)/ { exit } inside { print dir "/" $1 }' \
  dir="$source/smalltalk" "$source/smalltalk/CMakeLists.txt")
cpp_lines=$(cat $kernel_files | wc -l)
best_cpp_ms=
for _ in $(seq "$runs"); do
  start=$(now)
  "$builder" --bare -o "$work/kernel.image" $kernel_files || fail "plovex-build"
  ms=$(( ($(now) - start) / 1000000 ))
  [ -z "$best_cpp_ms" ] || [ "$ms" -lt "$best_cpp_ms" ] && best_cpp_ms=$ms
done
[ "$best_cpp_ms" -gt 0 ] || best_cpp_ms=1

python_ms=$("$python" - "$image_lines" "$runs" <<'PYTHON'
import sys, time
lines, runs = int(sys.argv[1]), int(sys.argv[2])
unit = '''def method_{n}(self, items, limit):
    """A method of the size the kernel's are."""
    result = []
    for index, item in enumerate(items):
        if item is None or index > limit:
            break
        result.append((item * 2, index + {n}))
    total = sum(value for value, _ in result)
    return total if total > 0 else self.fallback(result, "none")

'''
text = ''
n = 0
while text.count('\n') < lines:
    text += unit.format(n=n)
    n += 1
text = '\n'.join(text.split('\n')[:lines]) + '\n'
best = None
for _ in range(runs):
    start = time.perf_counter()
    compile(text, 'bench.py', 'exec')
    ms = (time.perf_counter() - start) * 1000
    best = ms if best is None or ms < best else best
print(max(1, round(best)))
PYTHON
) || fail "python3 compile()"

rate() { echo $(( $1 * 1000 / $2 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
image_rate=$(rate "$image_lines" "$best_image_ms")
cpp_rate=$(rate "$cpp_lines" "$best_cpp_ms")
python_rate=$(rate "$image_lines" "$python_ms")
printf '%-32s %8s %8s %12s %8s\n' compiling lines ms lines/s ratio
printf '%-32s %8s %8s %12s %8s\n' 'in-image compiler' "$image_lines" "$best_image_ms" "$image_rate" 1.00
printf '%-32s %8s %8s %12s %8s\n' 'plovex-build (C++)' "$cpp_lines" "$best_cpp_ms" "$cpp_rate" "$(ratio "$cpp_rate" "$image_rate")"
printf '%-32s %8s %8s %12s %8s\n' 'CPython compile()' "$image_lines" "$python_ms" "$python_rate" "$(ratio "$python_rate" "$image_rate")"

starts_ms() {
  local start=$(now)
  for _ in $(seq "$starts"); do "$@" > /dev/null || return 1; done
  echo $(( ($(now) - start) / 1000000 ))
}
echo
printf '%-32s %8s %8s\n' "start-up ($starts runs)" ms ratio
image_start=$(starts_ms "$plovex" -headless "$image" eval '3 + 4') || fail "eval start-up"
printf '%-32s %8s %8s\n' "plovex eval '3 + 4'" "$image_start" 1.00
for yardstick in "$python -c print(3+4)" "lua5.4 -e print(3+4)"; do
  read -r program flag code <<<"$yardstick"
  command -v "$program" > /dev/null || { echo "$program: not found, skipped"; continue; }
  ms=$(starts_ms "$program" "$flag" "$code") || fail "$program"
  printf '%-32s %8s %8s\n' "$program $flag '$code'" "$ms" "$(ratio "$image_start" "$ms")"
done
