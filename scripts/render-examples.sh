#!/usr/bin/env bash
# Renders the disintegration example of docs/vantor-render.md from a synthesised source and
# draws spectrograms of both into docs/ (render-source.png, render-disintegration.png),
# then lays a sound file onto the tape and draws a minute of its wear (render-tape.png).
# Nothing is downloaded: the source is a few plucked chords made by sox.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-build" ]; then
  bash scripts/install-deps.sh --tests
  bash scripts/build.sh build Release -- vantor-render
fi
render=build/tools/vantor-render

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Eight seconds: an A minor and an F major chord in turn, plucked twice each, in
# stereo. Each chord is a file of its own: a second synth effect in one sox
# command would replace the first chord, not follow it.
# -R keeps sox's random generator repeatable, so the pictures only change when the sound does.
chord() { # FILE NOTES...
  local file=$1; shift
  local tones=()
  for note in "$@"; do tones+=(pluck "$note"); done
  sox -R -n -r 48000 -c 2 -b 24 "$file" synth 2 "${tones[@]}" remix - - fade 0 2 0.4
}
chord "$work/a-minor.wav" A2 C4 E4 A4
chord "$work/f-major.wav" F2 A3 C4 F4
sox "$work/a-minor.wav" "$work/f-major.wav" "$work/source.wav" repeat 1 gain -n -6

# A minute of the chords played on into the loop, heard wet only, so the
# picture shows the tape alone. The wear deepens from none to full over the
# minute, each pass a little thinner; at 30 s the loop freezes: the input no
# longer reaches the tape, and the worn loop fades away.
sox "$work/source.wav" "$work/minute.wav" repeat 7 trim 0 60
"$render" --quiet --overwrite \
  --set loopTime=4000 --set feedback=0.9 --set disRate=0.6 --set mix=1 --set hiss=0.02 --set revMix=0.1 \
  --ramp disDepth=0:0,60:1 --ramp freeze=0:off,30:on \
  --bits 24 "$work/minute.wav" "$work/disintegration.wav"

spectrogram() { # FILE TITLE PNG
  # Below 8 kHz, where the loop's darkening shows.
  sox "$1" -n remix - rate 16k spectrogram -x 480 -y 257 -z 90 -t "$2" -c "vantor-render" -o "$3"
}
spectrogram "$work/source.wav" "source: 8 s of plucked chords" docs/render-source.png
spectrogram "$work/disintegration.wav" "the tape alone: wear deepening over the minute, frozen at 30 s" docs/render-disintegration.png
# A six-second organ chord at 44.1 kHz laid onto a six-second loop at 48 kHz
# and left to wear for a minute: frozen, so nothing comes in, at a feedback of
# 1, so only the wear and the tone take it away.
sox -R -n -r 44100 -c 4 "$work/chord.wav" synth 6 sine A3 sine C#4 sine E4 sine A4 remix - fade 0.05 6 0.05 gain -n -6
sox -n -r 48000 -c 2 "$work/silence.wav" trim 0 60
"$render" --quiet --overwrite --load-tape "$work/chord.wav" \
  --set loopTime=6000 --set freeze=on --set feedback=1 --set mix=1 --set revMix=0.15 --set hiss=0.03 \
  --set disRate=0.12 --set disDepth=0.7 --set tone=12000 --bits 24 "$work/silence.wav" "$work/tape.wav"
spectrogram "$work/tape.wav" "a chord loaded onto the tape, worn for a minute" docs/render-tape.png
echo "render-examples: wrote docs/render-source.png, docs/render-disintegration.png and docs/render-tape.png"

