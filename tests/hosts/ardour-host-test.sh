#!/usr/bin/env bash
# Runs ardour_session.lua in Ardour's headless Lua interpreter against the
# built plug-in, with a private HOME so that Ardour's settings, caches and
# installed plug-ins of the user stay out of it. Given vantor-render, it runs
# the bounce check ardour_bounce.lua instead, its parts "off", "on", "heal",
# "clear" and "keep" or those named after it.
#   tests/hosts/ardour-host-test.sh VST3|LV2 VST3_BUNDLE LV2_BUNDLE [VANTOR_RENDER [PART...]]
set -euo pipefail

format=${1:?usage: ardour-host-test.sh VST3|LV2 VST3_BUNDLE LV2_BUNDLE}
vst3_bundle=$(realpath "${2:?VST3 bundle missing}")
lv2_bundle=$(realpath "${3:?LV2 bundle missing}")
here=$(dirname "$(realpath "$0")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
export VST3_PATH
VST3_PATH=$(dirname "$vst3_bundle")
export LV2_PATH
# The system folder holds the LV2 specifications that name the plug-in classes
# (once, when the bundle is installed there).
LV2_PATH=$(dirname "$lv2_bundle")
[ "$LV2_PATH" = /usr/lib/lv2 ] || LV2_PATH+=:/usr/lib/lv2

if [ "$format" = VST3 ]; then
  # Ardour reads VST3 plug-ins from the cache its scanner writes.
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$vst3_bundle"
fi

if [ $# -ge 4 ]; then
  render_tool=$(realpath "$4")
  parts=("${@:5}")
  [ ${#parts[@]} -gt 0 ] || parts=(off on heal clear keep)
  # The bounce check exports with its own float WAV preset, kept where Ardour looks for the user's.
  mkdir -p "$HOME/.config/ardour7/export"
  cp "$here"/ardour-export/* "$HOME/.config/ardour7/export/"
  # Ardour 7.3 now and then corrupts its heap while exporting and aborts, at
  # the latest when it frees an export's channels ("free(): invalid next size"
  # in ARDOUR::PortExportChannel::~PortExportChannel); it does so with no
  # plug-in on the track as well. So each check runs in a process of its own,
  # the script's verdict counts, not how Ardour exits, and a run that died
  # before its verdict is tried again.
  for part in "${parts[@]}"; do
    for attempt in 1 2 3 4 5; do
      run="$work/$part-$attempt"
      mkdir -p "$run"
      timeout 300 ardour7-lua "$here/ardour_bounce.lua" "$format" "$run" "$render_tool" "$part" 2>&1 | tee "$run.log" || true
      if grep -q '^FAIL ' "$run.log"; then exit 1; fi
      if grep -q '^all checks passed' "$run.log"; then break; fi
      echo "ardour-host-test: Ardour died before the verdict of the $part check (run $attempt)" >&2
      if [ "$attempt" = 5 ]; then exit 1; fi
    done
  done
else
  timeout 180 ardour7-lua "$here/ardour_session.lua" "$format" "$work/session" "$lv2_bundle"
fi
