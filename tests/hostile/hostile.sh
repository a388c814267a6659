#!/usr/bin/env bash
# hostile.sh PLOVEX_BUILD PLOVEX KERNEL_DIR: every case of Hostile.st against
# the kernel image. A case either survives (the image goes on and quits with
# status 0) or ends with the named message and status 255; never a signal,
# never a hang.
set -u
build=$1 plovex=$2 kernel=$3
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../kernelsources.sh"
sources=$(kernel_sources "$kernel/..")
# shellcheck disable=SC2086
"$build" --bare -o "$work/hostile.image" $sources "$here/Hostile.st" || exit 1

# case  expected: "survived" and what the image reported, or "fatal" and the message
cases=(
  "callerMethodSlot|survived|store refused"
  "callerMethodNil|survived|store refused"
  "callerInfoObject|survived|store refused"
  "callerInfoHugeOffset|survived|store refused"
  "callerInfoLongLink|survived|store refused"
  "chunkLinkObject|survived|"
  "savedFrameOutside|survived|cannot resume"
  "savedFrameNegative|survived|cannot resume"
  "savedFrameNilMethod|survived|cannot resume"
  "processChunkNotChunk|survived|cannot resume"
  "bytecodesSmallInteger|survived|store refused"
  "bytecodesOfRunningMethod|survived|store refused"
  "headerObject|survived|store refused"
  "dictionarySmallInteger|survived|does not understand #bar"
  "dictionaryArray|survived|does not understand #bar"
  "superclassSmallInteger|fatal|Recursive not understood error encountered"
  "superclassCycle|fatal|Recursive not understood error encountered"
  "superclassCycleOfTwo|fatal|Recursive not understood error encountered"
  "performLargeArray|survived|wrong argument count"
  "performWrongCount|survived|wrong argument count"
  "performFifteenEverywhere|survived|performed at every depth"
  "staleHomeReturn|survived|a block returned from a method that has returned"
  "staleUnwind|survived|cannot unwind"
  "becomeActiveChunk|survived|become refused"
  "becomeSpecialObjects|survived|become refused"
  "becomeRunningMethod|survived|become refused"
  "becomeBytecodes|survived|become refused"
  "becomeArrayClass|survived|become refused"
  "becomeSmallIntegerClass|survived|become refused"
  "becomeObjectClass|survived|become refused"
  "becomeNil|survived|become refused"
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name outcome text <<<"$entry"
  output=$(timeout 30 "$plovex" -headless "$work/hostile.image" "$name" 2>&1)
  status=$?
  ok=1
  if [ "$outcome" = survived ]; then
    [ $status -eq 0 ] && grep -q '^survived$' <<<"$output" || ok=0
  else
    [ $status -eq 255 ] || ok=0
  fi
  [ -z "$text" ] || grep -qF "$text" <<<"$output" || ok=0
  if [ $ok -eq 0 ]; then
    echo "FAIL $name: status $status, expected $outcome${text:+ with '$text'}"
    head -5 <<<"$output"
    failed=$((failed + 1))
  fi
done
echo "${#cases[@]} cases, $failed failed"
[ $failed -eq 0 ]
