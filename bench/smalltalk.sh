#!/usr/bin/env bash
# The kernel image's benchmarks (plovex -headless kernel.image bench) against
# the same programs in bench/programs/ under Lua 5.4, LuaJIT with -joff (its
# interpreter alone) and Python 3, all in this run:
#
#   smalltalk.sh BUILD_DIR        (runs BUILD_DIR/plovex, BUILD_DIR/images/kernel.image)
#
# IMAGE and PROGRAMS, when set, name another image and another folder of
# yardstick programs.
#
# Every program prints one line per benchmark, timed inside the program so
# that start-up is left out:
#
#   bench NAME SIZE: ANSWER in MS ms
#
# The image and Python measure wall-clock time; Lua has only os.clock, the
# processor time, which is the same on a machine that is not overloaded.
#
# Each program runs RUNS times (3, fewer once it has spent BUDGET seconds) and
# the best time of each benchmark counts. A yardstick must print the same NAME,
# SIZE and ANSWER as the image. A missing interpreter is skipped; a failed run,
# a wrong or missing answer fails the script. The table gives each time in ms
# and the ratio plovex time / yardstick time (above 1: plovex slower).
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
programs=${PROGRAMS:-$(cd "$(dirname "$0")" && pwd)/programs}
plovex=$build/plovex
image=${IMAGE:-$build/images/kernel.image}
shopt -s nullglob
runs=${RUNS:-3}
budget=${BUDGET:-20}
child_limit=300

for needed in "$plovex" "$image"; do
  if [ ! -e "$needed" ]; then
    echo "smalltalk.sh: no $needed" >&2
    exit 2
  fi
done

# The yardstick programs share code in their folder; Python leaves no cache there.
export PYTHONDONTWRITEBYTECODE=1
results=$(mktemp)
trap 'rm -f "$results"' EXIT
failed=0

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# run_program WHO COMMAND...: runs the command up to $runs times and appends
# "WHO|NAME SIZE|ANSWER|MS" for every bench line it printed to $results.
run_program() {
  local who=$1
  shift
  local spent=0 run output status start
  for ((run = 1; run <= runs; run++)); do
    start=$(now_ms)
    output=$(timeout "$child_limit" "$@" 2>&1)
    status=$?
    spent=$((spent + $(now_ms) - start))
    if [ $status -ne 0 ] || grep -q ': WRONG answer' <<<"$output"; then
      echo "  $who: $* FAILED (exit status $status)"
      sed 's/^/      | /' <<<"$output"
      failed=1
      return
    fi
    if ! grep -qE '^bench [^ ]+ [0-9]+: .* in [0-9]+ ms$' <<<"$output"; then
      echo "  $who: $* printed no bench line"
      failed=1
      return
    fi
    sed -nE "s/^bench ([^ ]+ [0-9]+): (.*) in ([0-9]+) ms$/$who|\1|\2|\3/p" <<<"$output" >>"$results"
    [ "$spent" -ge $((budget * 1000)) ] && break
  done
}

yardsticks=()
declare -A command=([lua5.4]="lua5.4" [luajit]="luajit -joff" [python3]="python3")
declare -A suffix=([lua5.4]=lua [luajit]=lua [python3]=py)
for y in lua5.4 luajit python3; do
  if command -v "$y" >/dev/null; then
    yardsticks+=("$y")
  else
    echo "$y not found: skipped (scripts/install-deps.sh installs it)"
  fi
done

echo "plovex: $plovex -headless $image bench"
run_program plovex "$plovex" -headless "$image" bench
for y in "${yardsticks[@]}"; do
  for script in "$programs"/*."${suffix[$y]}"; do
    # A file whose name starts with _ is shared by the programs, not one of them.
    [[ $(basename "$script") == _* ]] && continue
    # shellcheck disable=SC2086 # the command may carry an option
    run_program "$y" ${command[$y]} "$script"
  done
done

# The table: one row per benchmark of the image, in its order.
awk -F'|' -v yardsticks="${yardsticks[*]}" -v runs="$runs" '
  {
    who = $1; key = $2
    if (who == "plovex" && !(key in order)) { order[key] = ++count; keys[count] = key }
    if (!((who, key) in best) || $4 + 0 < best[who, key]) best[who, key] = $4 + 0
    if ((who, key) in answer && answer[who, key] != $3) mixed[who, key] = 1
    answer[who, key] = $3
    seen[who] = 1
  }
  END {
    n = split(yardsticks, ys, " ")
    printf "best of %d runs, times in ms; ratio = plovex / yardstick (above 1: plovex slower)\n", runs
    printf "%-26s %8s", "benchmark", "plovex"
    for (i = 1; i <= n; i++) printf "  %10s %6s", ys[i], "ratio"
    printf "\n"
    bad = 0
    for (k = 1; k <= count; k++) {
      key = keys[k]
      printf "%-26s %8d", key, best["plovex", key]
      for (i = 1; i <= n; i++) {
        y = ys[i]
        if (!((y, key) in best)) { printf "  %10s %6s", "-", ""; continue }
        printf "  %10d", best[y, key]
        if (best[y, key] > 0) printf " %6.2f", best["plovex", key] / best[y, key]
        else printf " %6s", "-"
        if (answer[y, key] != answer["plovex", key]) wrong[y, key] = 1
      }
      printf "   %s\n", answer["plovex", key]
    }
    # Per yardstick: the geometric mean of the ratios and the largest one.
    for (i = 1; i <= n; i++) {
      y = ys[i]; logs = 0; rated = 0; largest = 0
      for (k = 1; k <= count; k++) {
        key = keys[k]
        if (!((y, key) in best) || best[y, key] <= 0 || best["plovex", key] <= 0) continue
        ratio = best["plovex", key] / best[y, key]
        logs += log(ratio); rated++
        if (ratio > largest) { largest = ratio; worst = key }
      }
      if (rated > 0)
        printf "against %-8s geometric mean %6.2f over %d, largest %6.2f (%s)\n", y, exp(logs / rated), rated, largest, worst
    }
    for (wk in answer) {
      split(wk, part, SUBSEP)
      if (part[1] != "plovex" && !((part[2]) in order)) {
        printf "%s: benchmark \"%s\" has no match in the image (another size?)\n", part[1], part[2]; bad = 1
      }
    }
    for (wk in wrong) {
      split(wk, part, SUBSEP)
      printf "%s: %s answered \"%s\", the image \"%s\"\n", part[1], part[2], answer[wk], answer["plovex", part[2]]; bad = 1
    }
    for (wk in mixed) {
      split(wk, part, SUBSEP); printf "%s: %s answered differently across runs\n", part[1], part[2]; bad = 1
    }
    if (count == 0) { print "the image printed no bench line"; bad = 1 }
    exit bad
  }' "$results" || failed=1

[ "$failed" -eq 0 ] || echo "some benchmarks FAILED"
exit "$failed"
