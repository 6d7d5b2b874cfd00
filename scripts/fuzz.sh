#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (clang, with AddressSanitizer and
# UndefinedBehaviourSanitizer throughout) and runs each for SECONDS seconds,
# starting from the seed corpus in tests/fuzz/corpus/TARGET. New inputs go to
# build-fuzz/corpus/TARGET, never into the repository. A crash, a leak, a
# timeout or memory beyond the limit fails the run; the input that caused it is
# kept as build-fuzz/findings/TARGET-*.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: state render_input preset settings automation stdin_wav tape_file (default all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(state render_input preset settings automation stdin_wav tape_file)

# The readers are fuzzed for cost as well as for crashes: an input of at most
# max_input_bytes that takes more than a second (of the wall's clock) or a
# gigabyte is a finding. Reading such an input, refused or not, takes
# milliseconds even instrumented; a state, preset or settings file builds a
# processor or a few hundred elements at most. A single allocation past the
# memory limit is reported too (libFuzzer's -malloc_limit_mb follows it).
# The sound-file targets get more time: a few kilobytes of FLAC or Ogg Vorbis
# may hold hours of constant audio (about 400 million frames in 64 KiB of FLAC
# blocks), which opening counts by decoding (the tape up to its ten minutes)
# and render_input then reads whole as a render does: seconds, legitimately,
# under the sanitizers.
timeout_of() {
  case "$1" in
    render_input | tape_file) echo 10 ;;
    *) echo 1 ;;
  esac
}
rss_limit_mb=1024
max_input_bytes=65536

bash scripts/build.sh build-fuzz RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTOR_FUZZ=ON -DVANTOR_BUILD_BENCHMARKS=OFF -- "${targets[@]/#/vantor_fuzz_}"

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$PWD/tests/ubsan.supp"

mkdir -p build-fuzz/findings build-fuzz/logs
status=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  log=build-fuzz/logs/$target-${seconds}s.log
  mkdir -p "$corpus"
  echo "fuzz: $target for $seconds s (log: $log)"
  if ! "build-fuzz/tests/fuzz/vantor_fuzz_$target" -max_total_time="$seconds" -timeout="$(timeout_of "$target")" \
    -rss_limit_mb="$rss_limit_mb" -max_len="$max_input_bytes" -dict="tests/fuzz/$target.dict" \
    -artifact_prefix="build-fuzz/findings/$target-" -print_final_stats=1 \
    "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    status=1
    echo "fuzz: $target FAILED; the end of its log:"
    tail -n 60 "$log"
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz: $target ran ${executions:-0} inputs; corpus now $(find "$corpus" -type f | wc -l) files"
done
exit "$status"
