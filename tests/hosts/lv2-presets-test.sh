#!/usr/bin/env bash
# The LV2 bundle's Turtle parses (serdi), and its presets as hosts see them
# through lilv: lv2info must list
# exactly the factory presets that vantor-render lists, each under its name
# (one without a label would show as an empty line).
#   tests/hosts/lv2-presets-test.sh LV2_BUNDLE VANTOR_RENDER
set -euo pipefail

bundle=$(realpath "${1:?usage: lv2-presets-test.sh LV2_BUNDLE VANTOR_RENDER}")
render=${2:?vantor-render missing}
uri=https://vantor.audio/plugins/vantor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No user presets: the render tool lists the factory ones alone.
export XDG_DATA_HOME="$work/data"
# The bundle's folder, and the system's for the LV2 specifications (once, when
# the bundle is installed there).
export LV2_PATH
LV2_PATH=$(dirname "$bundle")
[ "$LV2_PATH" = /usr/lib/lv2 ] || LV2_PATH+=:/usr/lib/lv2

# The bundle's Turtle parses.
for ttl in "$bundle"/*.ttl; do
  serdi -q -i turtle -o ntriples "$ttl" >/dev/null || { echo "FAIL: $ttl is no valid Turtle" >&2; exit 1; }
done

"$render" --list-presets | cut -f1 | sort >"$work/factory"
lv2info "$uri" >"$work/lv2info"
# lv2info lists the presets' labels one per line, indented, after "Presets:"
# and up to an empty line.
awk '/^\tPresets:/ { inside = 1; next } inside && /^$/ { exit } inside { sub (/^[ \t]+/, ""); print }' "$work/lv2info" |
  sort >"$work/lv2"

if [ ! -s "$work/factory" ]; then
  echo "FAIL: vantor-render lists no factory presets" >&2
  exit 1
fi
if ! diff -u "$work/factory" "$work/lv2"; then
  echo "FAIL: the LV2 presets differ from the factory presets (- factory, + lv2info)" >&2
  exit 1
fi
echo "ok: lv2info lists the $(wc -l <"$work/lv2") factory presets"
