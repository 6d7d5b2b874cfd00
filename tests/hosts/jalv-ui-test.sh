#!/usr/bin/env bash
# Opens the built LV2 in jalv.gtk3 on the display it is given (a virtual one
# in the tests) and a private JACK server with the dummy backend: jalv embeds
# the plug-in's own UI, the editor, in its GTK window through suil, and the
# window must hold an X11 window of the editor's size (860 x 780 at the base
# scale) that jalv's idle calls have drawn.
#   tests/hosts/jalv-ui-test.sh LV2_BUNDLE_DIR
set -euo pipefail

bundle=${1:?usage: jalv-ui-test.sh LV2_BUNDLE_DIR}
uri=https://vantor.audio/plugins/vantor
source "$(dirname "$0")/private-jack.sh" jalv-ui "$bundle" 48000

fail() { echo "FAIL: $*"; echo "--- jalv output"; cat "$work/jalv.log" 2>/dev/null || true; exit 1; }

jalv.gtk3 -n vantor "$uri" >"$work/jalv.log" 2>&1 &
pids+=($!)

# The editor's window: an 860 x 780 window somewhere under jalv's.
editor=""
for _ in $(seq 100); do
  editor=$(xwininfo -root -tree 2>/dev/null | awk '$0 ~ / 860x780\+/ { print $1; exit }')
  [ -n "$editor" ] && break
  sleep 0.1
done
[ -n "$editor" ] || fail "no window of the editor's size appeared"
echo "editor window $editor:"
xwininfo -id "$editor" | grep -E 'Width|Height|Map State'
xwininfo -id "$editor" | grep -q 'Map State: IsViewable' || fail "the editor's window is not shown"

# Drawn, not a blank box: the editor's panel has many colours.
sleep 1
colours=$(xwd -silent -id "$editor" | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)
echo "colours in the editor's window: $colours"
[ "$colours" -gt 100 ] || fail "the editor's window is not drawn ($colours colours)"
echo "jalv.gtk3: the editor shows embedded in jalv's window"
