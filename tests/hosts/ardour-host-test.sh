#!/usr/bin/env bash
# Runs ardour_session.lua in Ardour's headless Lua interpreter against the
# built plug-in, with a private HOME so that Ardour's settings, caches and
# installed plug-ins of the user stay out of it.
#   tests/hosts/ardour-host-test.sh VST3|LV2 VST3_BUNDLE LV2_BUNDLE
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

timeout 180 ardour7-lua "$here/ardour_session.lua" "$format" "$work/session" "$lv2_bundle"
