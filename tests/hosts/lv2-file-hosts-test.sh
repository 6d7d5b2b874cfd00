#!/usr/bin/env bash
# The LV2 in the hosts that render files and set nothing but control ports:
# ffmpeg's lv2 filter, lv2file and GStreamer's LV2 element each render a
# file through it with every kind of control set (numbers with units, a
# switch, a choice, the seed), and each render must equal vantor-render's with
# the same settings after the first 0.1 s (the plug-in fades in, the renderer
# starts at its values), to float rounding. The engine draws its wear once a
# block, so every host is given blocks of the renderer's size: ffmpeg through
# asetnsamples, lv2file through -b, GStreamer through audiobuffersplit, and the
# input holds whole blocks.
#   tests/hosts/lv2-file-hosts-test.sh LV2_BUNDLE VANTOR_RENDER
set -euo pipefail

bundle=$(realpath "${1:?usage: lv2-file-hosts-test.sh LV2_BUNDLE VANTOR_RENDER}")
render=${2:?vantor-render missing}
here=$(dirname "$(realpath "$0")")
uri=https://vantor.audio/plugins/vantor
rate=48000
block=1000
# The plug-in's first 0.1 s fade in; the hosts' samples agree with the renderer's to float rounding.
skip=0.1
tolerance=1e-6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
export LV2_PATH
LV2_PATH=$(dirname "$bundle")
[ "$LV2_PATH" = /usr/lib/lv2 ] || LV2_PATH+=:/usr/lib/lv2
# GStreamer keeps the plug-ins it found in a registry; a private one sees this bundle.
export GST_REGISTRY="$work/gst-registry.bin"

# Loop time (ms), tone (Hz), output (dB), a switch, a choice and the seed; hiss,
# wow, flutter and wear draw on the seed.
settings=(mix=0.7 loopTime=500 feedback=0.85 drive=0.4 wow=0.3 flutter=0.2 hiss=0.2 tone=6000 disDepth=0.6 disRate=0.5
  revMix=0.3 revSize=0.6 outGain=-3 freeze=0 loopSync=0 loopDiv=4 seed=4242)

sox -n -r "$rate" -c 2 -b 32 -e floating-point "$work/in.wav" synth $((3 * rate / block * block))s pinknoise vol 0.3

render_args=(--quiet --bits 32 --block "$block")
ffmpeg_controls=()
lv2file_controls=()
gst_properties=()
for setting in "${settings[@]}"; do
  id=${setting%%=*}
  value=${setting#*=}
  if [ "$id" = seed ]; then render_args+=(--seed "$value"); else render_args+=(--set "$setting"); fi
  ffmpeg_controls+=("$setting")
  lv2file_controls+=(-p "$id:$value")
  # GStreamer's switches are booleans.
  case "$id=$value" in
    freeze=0 | loopSync=0) gst_properties+=("$id=false") ;;
    freeze=1 | loopSync=1) gst_properties+=("$id=true") ;;
    *) gst_properties+=("$setting") ;;
  esac
done
"$render" "${render_args[@]}" "$work/in.wav" "$work/render.wav"

failures=0
check() {
  local host=$1
  echo "--- $host"
  python3 "$here/compare-renders.py" "$work/$host.wav" "$work/render.wav" "$skip" "$tolerance" || failures=$((failures + 1))
}

controls=$(IFS='|'; echo "${ffmpeg_controls[*]}")
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/in.wav" \
  -af "asetnsamples=n=$block:p=0,lv2=p=${uri//:/\\\\:}:c=$controls" -c:a pcm_f32le "$work/ffmpeg.wav"
check ffmpeg

lv2file -i "$work/in.wav" -o "$work/lv2file.wav" "${lv2file_controls[@]}" -b "$block" --ignore-clipping "$uri" >"$work/lv2file.log"
check lv2file

element=$(gst-inspect-1.0 lv2 | awk -F': *' '/^ *vantor-audio-plugins-vantor:/ { print $1 }' | tr -d ' ')
if [ -z "$element" ]; then
  echo "FAIL: GStreamer's LV2 element does not list the plug-in"
  failures=$((failures + 1))
else
  gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! audioconvert ! audio/x-raw,format=F32LE \
    ! audiobuffersplit output-buffer-duration="$block/$rate" ! "$element" "${gst_properties[@]}" \
    ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$work/gstreamer.wav"
  check gstreamer
fi

if [ "$failures" -gt 0 ]; then
  echo "FAIL: $failures host(s) rendered otherwise than vantor-render"
  exit 1
fi
echo "ok: ffmpeg, lv2file and GStreamer render as vantor-render does"
