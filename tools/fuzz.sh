#!/usr/bin/env bash
# Fuzzes the two readers of outside bytes: the window description (read and
# built into a window) and RLE8 bitmap files.
#
#   tools/fuzz.sh [SECONDS]     (default 60 seconds per target)
#
# Builds fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $VELQ_FUZZ_BUILD), runs
# every committed seed and regression input and the full-size real inputs
# (the compiled description, the frames) once, then fuzzes both targets side
# by side. Exits non-zero on any crash, leak, sanitizer report, timeout or
# memory blow-up; the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELQ_FUZZ_BUILD:-$root/build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found; tools/setup.sh installs it" >&2
  exit 1
fi

mkdir -p "$build"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 ||
  { tail -n 50 "$build/build.log" >&2; exit 1; }

# Limits for every run: a stuck input or a memory blow-up is a finding.
common=(-rss_limit_mb=2048 -timeout=10)

# Input files for a target: committed seeds and regressions, plus full-size
# real inputs too large to fuzz on efficiently.
inputs_of() {
  local t=$1 d
  for d in "$root/fuzz/seeds/$t" "$root/fuzz/regressions/$t"; do
    [ -d "$d" ] && find "$d" -type f | sort
  done
  case "$t" in
    description) echo "$build/generated/Ostrivel.bin" ;;
    rle8) find "$root/assets/frames" -name '*.bmp' | sort ;;
  esac
}

failed=0
targets=(description rle8)

# 1. Each known input once, whatever its size.
for t in "${targets[@]}"; do
  mapfile -t files < <(inputs_of "$t")
  if ! VELQ_FUZZ_FULL_SIZE=1 "$build/${t}_fuzz" "${common[@]}" "${files[@]}" >"$build/$t.once.log" 2>&1; then
    echo "FAIL $t: a known input fails the checks (log: $build/$t.once.log)" >&2
    grep "^Running:" "$build/$t.once.log" | tail -n 1 >&2
    grep -E "ERROR|SUMMARY|runtime error|^${t}_fuzz:" "$build/$t.once.log" | head -n 20 >&2
    failed=1
  else
    echo "$t: ${#files[@]} known inputs pass"
  fi
done

# 2. Fuzz both targets at once. Small inputs fuzz best: a few image controls
# with tiny pictures, bitmaps of a few thousand pixels.
declare -A max_len=([description]=16384 [rle8]=8192)
declare -A pid
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$root/fuzz/seeds/$t")
  [ -d "$root/fuzz/regressions/$t" ] && seeds+=("$root/fuzz/regressions/$t")
  "$build/${t}_fuzz" "${common[@]}" -max_len="${max_len[$t]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" \
    >"$build/$t.fuzz.log" 2>&1 &
  pid[$t]=$!
done

declare -A status
for t in "${targets[@]}"; do
  if wait "${pid[$t]}"; then status[$t]=0; else status[$t]=$?; fi
done

echo
for t in "${targets[@]}"; do
  log="$build/$t.fuzz.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus_files=$(find "$build/corpus/$t" -type f | wc -l)
  # A sanitizer that printed a report but let the run go on is a failure too.
  if [ "${status[$t]}" -ne 0 ] || grep -qE "ERROR: |runtime error:|SUMMARY: " "$log"; then
    echo "FAIL $t: exit ${status[$t]} after ${execs:-?} executions (log: $log)" >&2
    grep -E "ERROR|SUMMARY|runtime error|^${t}_fuzz:|Test unit written" "$log" | head -n 20 >&2
    echo "  keep the input that found it under fuzz/regressions/$t/" >&2
    failed=1
  else
    echo "$t: ${execs:-?} executions in ${seconds} s, corpus ${corpus_files} inputs, no findings"
  fi
done
exit "$failed"
