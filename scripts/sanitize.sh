#!/usr/bin/env bash
# Builds the native programs and tests under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and runs every native test there, launcher-cli driven integration tests included;
# then builds under ThreadSanitizer (build-tsan/) and runs the download, cancel and integrity-check
# tests, where transfers, progress, the cancel flag and the check's own threads meet.
#
#   scripts/sanitize.sh [asan|tsan]...      (default: both)
#
# Any sanitizer report fails the run: sanitizers abort on their first finding.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${LAUNCHER_JOBS:-8}
stages=("$@")
((${#stages[@]})) || stages=(asan tsan)

# Window tests need a display and a web view, which the sanitizers' runtime and WebKit's own
# allocator do not share well; they run in the normal build.
window_tests='^(test_)?(window|framework|screenshot|page)'
# The tests where threads meet: the download run, its cancel flag, the integrity check that examines
# files on several threads, the commands built on them and the pool they run on.
tsan_tests='[Dd]ownload|[Cc]ancel|[Ii]nstall|[Tt]ransfer|[Ii]ntegrity|OrderedChecks|[Vv]erify|launch_game|TaskRuntime'

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# libcurl and OpenSSL keep a few process-wide caches until exit; these are theirs, not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitize/lsan.supp:print_suppressions=0}

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_BUILD_TESTS=ON "$@" >/dev/null
}

# Builds every program the native tests run; the window program is left out when the page has
# not been built (it embeds the page).
build() {
  local dir=$1
  if [[ -d dist ]]; then
    cmake --build "$dir" -j "$jobs"
    return
  fi
  local targets
  mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's/: CXX_EXECUTABLE_LINKER.*//p' |
                         grep -v -e '^tallgrove-launcher$' -e '_tests\.cmake$' -e '^/')
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
}

run_asan() {
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
  configure build-asan -DLAUNCHER_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=undefined"
  build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -E "$window_tests"
}

run_tsan() {
  echo "== ThreadSanitizer (build-tsan)"
  configure build-tsan -DLAUNCHER_TSAN=ON
  build build-tsan
  if ! ctest --test-dir build-tsan -N -R "$tsan_tests" | grep -q 'Total Tests: [1-9]'; then
    echo "no download or cancel tests yet"
    return 0
  fi
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -R "$tsan_tests" \
    -E "$window_tests"
}

for stage in "${stages[@]}"; do
  case $stage in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "unknown stage: $stage (asan, tsan)" >&2; exit 2 ;;
  esac
done
