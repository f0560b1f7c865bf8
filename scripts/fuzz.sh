#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/targets/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz/, then runs each for SECONDS over its corpus
# fuzz/corpus/<target>/, all targets side by side, and prints the executions of each.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 10 seconds, every target)
#   FUZZ_KEEP=1 scripts/fuzz.sh 600           adds the small new finds to fuzz/corpus/
#
# A crash, a leak, a sanitizer report or a broken property fails the run; its input is kept in
# build-fuzz/artifacts/ and printed in hexadecimal.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
jobs=${LAUNCHER_JOBS:-8}
build_dir=build-fuzz
keep_max_bytes=256

# clang 14 and 16 cannot compile libstdc++ 12's <expected>; take the first clang that can.
find_clang() {
  local probe
  probe=$(mktemp --suffix=.cpp)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' '#include <expected>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {' \
    '  std::expected<int, int> e{0};' '  return *e;' '}' >"$probe"
  for version in 22 21 20 19 18 17 ""; do
    local cxx=clang++${version:+-$version}
    local cc=clang${version:+-$version}
    if command -v "$cxx" >/dev/null &&
       "$cxx" -std=c++2b -fsanitize=fuzzer "$probe" -o "$probe.out" 2>/dev/null; then
      rm -f "$probe" "$probe.out"
      echo "$cc $cxx"
      return 0
    fi
  done
  rm -f "$probe" "$probe.out"
  return 1
}

if ! read -r cc cxx < <(find_clang); then
  echo "fuzz: no clang that compiles <expected> with libFuzzer (install clang-19 libclang-rt-19-dev)" >&2
  exit 1
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DLAUNCHER_FUZZ=ON -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/targets/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]/#/fuzz-}" >"$build_dir/build.log" 2>&1 ||
  { grep -E 'error|FAILED' "$build_dir/build.log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build_dir/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1
  local corpus=fuzz/corpus/$name
  mkdir -p "$corpus" "$work/$name"
  rm -f "$build_dir/artifacts/$name-"*
  # New finds go to a scratch folder; the repository's corpus is only read.
  "$build_dir/fuzz/fuzz-$name" "$work/$name" "$corpus" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -dict=fuzz/dict/records.dict -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$name-" >"$work/$name.log" 2>&1
}

declare -A pids
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$name" &
  pids[$name]=$!
done

status=0
printf '%-32s %12s %10s %8s  %s\n' target executions exec/s corpus result
for name in "${targets[@]}"; do
  result=held
  wait "${pids[$name]}" || result=FAILED
  log=$work/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(find "fuzz/corpus/$name" "$work/$name" -type f | wc -l)
  printf '%-32s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$units" "$result"
  if [[ $result == FAILED ]]; then
    status=1
    grep -E 'ERROR|property broken|runtime error|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
    for artifact in "$build_dir/artifacts/$name-"*; do
      [[ -f $artifact ]] && { echo "input $artifact:" >&2; head -c 512 "$artifact" | od -An -c | head -20 >&2; }
    done
  elif [[ ${FUZZ_KEEP:-0} == 1 ]]; then
    # Only finds that add coverage and stay small join the repository's corpus.
    "$build_dir/fuzz/fuzz-$name" -merge=1 -use_counters=0 -max_len="$keep_max_bytes" "fuzz/corpus/$name" "$work/$name" \
      >"$work/$name.merge.log" 2>&1 || true
  fi
done
exit $status
