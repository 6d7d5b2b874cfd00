#!/usr/bin/env bash
# Renders the test phrase through every factory preset and measures what the
# preset table of docs/user-guide.md states: the level while the phrase plays and the
# loop's level at later times, each in dB against the phrase itself.
#   scripts/preset-figures.sh [--readme] [BUILD_DIR]
# prints the table, or with --readme writes it into the user guide.
# The table in docs/user-guide.md sits between the two preset-figures markers; run this
# after changing a preset so the figures never drift from the sound.
set -euo pipefail
cd "$(dirname "$0")/.."

write_readme=false
if [ "${1:-}" = "--readme" ]; then write_readme=true; shift; fi
build_dir=${1:-build}
render=$build_dir/tools/vantor-render
[ -x "$render" ] || { echo "missing $render: bash scripts/build.sh $build_dir Release -- vantor-render" >&2; exit 1; }

# Where the loop's level is read, in seconds from the phrase's start, and how
# long a stretch each reading covers: long enough to hold a pass of the
# longest preset loop (12 s), so a reading never falls between two passes.
times=(10 60 120 300)
window=12
# A tempo for the synced presets, said so that no warning is printed.
bpm=120

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The test phrase: 4 s of plucked notes, then a noise hit, at -6 dBFS peak.
# -R keeps sox's generator repeatable, so the figures change only with the sound.
sox -R -n -r 48000 -c 2 -b 24 "$work/notes.wav" synth 3.5 pluck A3 pluck E4 remix - - fade 0 3.5 1
sox -R -n -r 48000 -c 2 -b 24 "$work/hit.wav" synth 0.5 pinknoise fade 0 0.5 0.45
sox "$work/notes.wav" "$work/hit.wav" "$work/phrase.wav" gain -n -6
phrase_seconds=4

# RMS level in dBFS of FILE from START for LENGTH seconds (-inf for silence).
level() {
  sox "$1" -n trim "$2" "$3" stat 2>&1 |
    awk '/RMS +amplitude/ { if ($3 > 0) printf "%.1f", 20 * log($3) / log(10); else print "-inf" }'
}

# dB of B against A, whole decibels; "silent" below the file's resolution.
relative() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (b == "-inf") { print "silent"; exit }
    r = sprintf("%.0f", b - a)
    print (r == "-0" || r == "0") ? "0" : (r > 0 ? "+" r : r)
  }'
}

reference=$(level "$work/phrase.wav" 0 "$phrase_seconds")
tail_seconds=$((times[-1] + window - phrase_seconds))

header="| Preset | while the phrase plays |"
rule="| --- | --- |"
for t in "${times[@]}"; do
  header+=" at $((t / 60)):$(printf %02d $((t % 60))) |"
  rule+=" --- |"
done
table=("$header" "$rule")
while IFS=$'\t' read -r name _; do
  "$render" --quiet --overwrite --preset "$name" --bpm "$bpm" --tail "$tail_seconds" --bits 24 \
    "$work/phrase.wav" "$work/rendered.wav"
  row="| $name | $(relative "$reference" "$(level "$work/rendered.wav" 0 "$phrase_seconds")") dB |"
  for t in "${times[@]}"; do
    row+=" $(relative "$reference" "$(level "$work/rendered.wav" "$t" "$window")") |"
  done
  table+=("$row")
done < <("$render" --list-presets | grep -v $'\tuser$')

if ! $write_readme; then
  printf '%s\n' "${table[@]}"
  exit 0
fi

# Replaces what lies between the markers, keeping the markers.
page=docs/user-guide.md
begin='<!-- preset-figures: begin -->'
end='<!-- preset-figures: end -->'
grep -qF "$begin" "$page" && grep -qF "$end" "$page" || { echo "$page has no preset-figures markers" >&2; exit 1; }
printf '%s\n' "${table[@]}" >"$work/table.md"
awk -v begin="$begin" -v end="$end" -v table="$work/table.md" '
  $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }' "$page" >"$work/page.md"
cp "$work/page.md" "$page"
echo "preset-figures: wrote the table into $page"
