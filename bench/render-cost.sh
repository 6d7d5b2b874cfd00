#!/usr/bin/env bash
# What vantor-render costs beyond the processing, beside the engine's own speed:
# start-up (an empty file), a batch of short files (-j 1), and a 60 s stereo
# file with everything active, end to end. Each figure is the median and the
# minimum of RUNS runs (shared machines are noisy: quote the median).
#   bench/render-cost.sh [BUILD_DIR] [RUNS] [OTHER_VANTOR_RENDER]
# With OTHER_VANTOR_RENDER, its figures are printed beside, run for run in turn.
# Outputs go to a memory file system when there is one, so the figures are the
# tool's own and not the disk's; OUT_DIR=... writes elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
runs=${2:-5}
other=${3:-}
tool=$build_dir/tools/vantor-render
bench=$build_dir/bench/vantor_bench
for binary in "$tool" "$bench"; do
  [ -x "$binary" ] || { echo "missing $binary: bash scripts/build.sh $build_dir Release -DVANTOR_BUILD_BENCHMARKS=ON -- vantor-render vantor_bench" >&2; exit 1; }
done

# Short files as sample libraries hold them; enough that per-file cost dominates.
batch_files=200
batch_seconds=0.05
long_seconds=60
active=(--set disRate=1 --set disDepth=1 --set hiss=1 --set wow=1 --set flutter=1 --set loopSync=on --set feedback=1 --bpm 120)

work=$(mktemp -d)
out_base=${OUT_DIR:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/vantor-render-cost.XXXXXX || mktemp -d )}
trap 'rm -rf "$work" "$out_base"' EXIT
mkdir -p "$work/batch"
sox -n -r 48000 -c 2 -b 16 "$work/empty.wav" trim 0 0
sox -n -r 48000 -c 2 -b 16 "$work/long.wav" synth "$long_seconds" pinknoise vol 0.3
for i in $(seq -w 1 "$batch_files"); do
  sox -n -r 48000 -c 2 -b 16 "$work/batch/take$i.wav" synth "$batch_seconds" pinknoise vol 0.3
done

# Milliseconds one command takes, wall clock.
milliseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$work/stderr" || { echo "failed: $* ($(cat "$work/stderr"))" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# "median min" of microsecond figures, one a line, as milliseconds.
summarise() {
  sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f\n", m / 1000, v[1] / 1000 }'
}

# One figure for each binary: the runs alternate between them.
measure() {
  local name=$1; shift
  local binaries=("$tool") results=()
  [ -n "$other" ] && binaries+=("$other")
  # Files and folders by the binary's place in the list: both may be called vantor-render.
  for i in "${!binaries[@]}"; do : >"$work/$name.$i.times"; done
  for _ in $(seq 0 "$runs"); do
    for i in "${!binaries[@]}"; do
      local out=$out_base/$i
      # Made here, as releases before the folder was made for a batch need it.
      mkdir -p "$out/batch"
      "$@" "${binaries[$i]}" "$out" >>"$work/$name.$i.times"
    done
  done
  for i in "${!binaries[@]}"; do
    # The first run warms the caches and is not counted.
    tail -n +2 "$work/$name.$i.times" | summarise
  done
}

startup() { milliseconds "$1" --quiet --overwrite "$work/empty.wav" "$2/empty.wav"; }
batch() { milliseconds "$1" --quiet --overwrite -j 1 --out-dir "$2/batch" "$work"/batch/*.wav; }
long() { milliseconds "$1" --quiet --overwrite "${active[@]}" "$work/long.wav" "$2/long.wav"; }

engine_x=$("$bench" --benchmark_filter='^process/rate:48000/block:512/active:1/channels:2$' --benchmark_format=json 2>/dev/null |
  awk -F': ' '/"realtime_x"/ { gsub(/[ ,]/, "", $2); print $2; exit }')

mapfile -t startup_ms < <(measure startup startup)
mapfile -t batch_ms < <(measure batch batch)
mapfile -t long_ms < <(measure long long)

report() {
  local label=$1 index=$2
  read -r s_med s_min <<<"${startup_ms[$index]}"
  read -r b_med b_min <<<"${batch_ms[$index]}"
  read -r l_med l_min <<<"${long_ms[$index]}"
  awk -v label="$label" -v smed="$s_med" -v smin="$s_min" -v bmed="$b_med" -v bmin="$b_min" -v lmed="$l_med" -v lmin="$l_min" \
    -v files="$batch_files" -v seconds="$long_seconds" -v engine="$engine_x" 'BEGIN {
      printf "%s\n", label
      printf "  start-up (empty file)                 %8.1f ms   (min %.1f)\n", smed, smin
      printf "  batch of %d x %.0f ms files, -j 1     %8.2f ms a file (min %.2f)\n", files, 50, bmed / files, bmin / files
      printf "  %d s stereo, everything active        %8.0f x realtime (best %.0f), %.0f%% of the engine\n", seconds, seconds * 1000 / lmed, seconds * 1000 / lmin, 100 * seconds * 1000 / lmed / engine
    }'
}

printf "engine alone (vantor_bench, 48 kHz, block 512, everything active, stereo): %.0f x realtime\n" "$engine_x"
report "$tool" 0
[ -n "$other" ] && report "$other" 1
exit 0
