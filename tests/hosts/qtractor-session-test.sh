#!/usr/bin/env bash
# Qtractor plays a session with the CLAP on an audio track, on a virtual
# display and a private JACK server with the dummy backend. The session's
# track plays a short burst through the plug-in, whose state in the session
# sets a loop of 1.5 s (not the default 2 s); jack_rec records Qtractor's
# output, which must hold the burst and its repeat 1.5 s later, as loud
# against the burst as vantor-render makes it from the same state, and
# nothing 2 s later. Before that the plug-in's editor is opened from its
# menu in Qtractor's track list: Qtractor's editor window must hold it at its
# size (860x780), drawn, and drawn anew while the session plays.
#   tests/hosts/qtractor-session-test.sh QTRACTOR VANTOR_CLAP VANTOR_RENDER ALSA_SEQUENCER_STUB [SCREENSHOT.png]
# With SCREENSHOT.png, the editor as it shows in Qtractor is written there.
set -euo pipefail

qtractor=${1:?usage: qtractor-session-test.sh QTRACTOR VANTOR_CLAP VANTOR_RENDER ALSA_SEQUENCER_STUB [SCREENSHOT.png]}
clap=$(realpath "${2:?the CLAP is missing}")
render=${3:?vantor-render is missing}
sequencer_stub=$(realpath "${4:?the ALSA sequencer stub is missing}")
screenshot=${5:-}
template="$(dirname "$0")/qtractor-session.qts.in"

rate=48000
seconds=7
loop_ms=1500
editor_size=860x780
# Wow, flutter, hiss and the space off: the repeats keep their time and the gaps stay silent.
settings=(--set loopTime=$loop_ms --set feedback=0.5 --set wow=0 --set flutter=0 --set hiss=0 --set revMix=0)

work=$(mktemp -d)
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/session"
chmod 700 "$XDG_RUNTIME_DIR"
export JACK_DEFAULT_SERVER="vantor-qtractor-$$"
export JACK_NO_AUDIO_RESERVATION=1
export QT_QPA_PLATFORM=xcb

pids=()
qtractor_pid=
# Clients first, the JACK server and the display last. Qtractor saves the
# session first, or it would ask whether to on its way out.
cleanup() {
  if [ -n "$qtractor_pid" ]; then
    kill -USR1 "$qtractor_pid" 2>/dev/null || true
    sleep 1
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    timeout 10 tail --pid="${pids[$i]}" -f /dev/null 2>/dev/null || kill -9 "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

fail() {
  echo "FAIL: $*"
  echo "--- windows"
  for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "$(xdotool getwindowname "$window") $(size_of "$window")"
  done
  if [ -s "$work/qtractor.log" ]; then
    echo "--- qtractor output"
    cat "$work/qtractor.log"
  fi
  exit 1
}

# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 150); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

jackd --no-realtime -d dummy -r "$rate" -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
timeout 10 jack_wait -w -t 10 >/dev/null

# A burst of 0.1 s at half scale, half a second in, then silence: 6 s, the clip's length in the session.
sox -n -r "$rate" -b 16 -c 2 "$work/session/burst.wav" synth 0.1 sine 880 vol 0.5 pad 0.5 5.4
# The plug-in's state with these settings, and what Vantor makes of the burst with it.
"$render" "${settings[@]}" --save-state "$work/state.bin" "$work/session/burst.wav" "$work/reference.wav" >/dev/null 2>&1
state=$(python3 -c 'import base64, struct, sys, zlib
data = open(sys.argv[1], "rb").read()
print(base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode())' "$work/state.bin")
sed -e "s|@DIRECTORY@|$work/session|" -e "s|@CLAP@|$clap|" -e "s|@STATE@|$state|" "$template" >"$work/session/vantor.qts"

# Qtractor opens no session without the ALSA sequencer, which this machine may lack.
LD_PRELOAD="$sequencer_stub" "$qtractor" "$work/session/vantor.qts" >"$work/qtractor.log" 2>&1 &
qtractor_pid=$!
pids+=("$qtractor_pid")
main_window() { xdotool search --onlyvisible --name 'vantor\.qts' 2>/dev/null | head -1 | grep .; }
wait_for main_window >/dev/null || fail "Qtractor showed no window with the session"
master_bus_up() { jack_lsp 2>/dev/null | grep -q '^Qtractor:Master/out_1$'; }
wait_for master_bus_up || fail "Qtractor's master bus is not on the JACK server"
main=$(main_window)

# The track's plug-in list sits in the track list's bus column, first row
# (in Qtractor's default layout), once the session's tracks are in; its menu
# ends with Edit, Import..., Export....
eval "$(xdotool getwindowgeometry --shell "$main")"
open_plugin_menu() {
  xdotool mousemove $((X + 173)) $((Y + 179)) click 3
  sleep 1
  # The menu is a top-level window of Qtractor's named just "Qtractor".
  for window in $(xwininfo -root -children | awk '/"Qtractor": \("qtractor"/ { print $1 }'); do
    xwininfo -id "$window" | grep -q IsViewable && return 0
  done
  return 1
}
wait_for open_plugin_menu || fail "the plug-in's menu did not open"
xdotool key Up Up Up Return
editor_window() { xdotool search --onlyvisible --name '^Vantor - Burst' 2>/dev/null | head -1 | grep .; }
wait_for editor_window >/dev/null || fail "Qtractor opened no editor window for the plug-in"
editor=$(editor_window)

[ "$(size_of "$editor")" = "$editor_size" ] || fail "Qtractor's editor window is $(size_of "$editor"), not $editor_size"
# Vantor's own window, embedded in Qtractor's.
embedded_editor() { xwininfo -id "$editor" -children | awk '/ child(ren)?:$/ { getline; print $1; exit }' | grep .; }
wait_for embedded_editor >/dev/null || fail "nothing is embedded in Qtractor's editor window"
embedded=$(embedded_editor)
editor_shown() { xwininfo -id "$embedded" | grep -q IsViewable; }
wait_for editor_shown || fail "the editor inside Qtractor's window is not shown"
[ "$(size_of "$embedded")" = "$editor_size" ] || fail "the editor is $(size_of "$embedded"), not $editor_size"

capture() { xwd -silent -id "$editor" | xwdtopnm 2>/dev/null >"$1"; }
sleep 1
capture "$work/before.ppm"
colours=$(ppmhist -noheader "$work/before.ppm" | wc -l)
[ "$colours" -gt 100 ] || fail "the editor is not drawn ($colours colours)"

timeout $((seconds + 10)) jack_rec -f "$work/take.wav" -d "$seconds" -b 16 Qtractor:Master/out_1 >"$work/rec.log" 2>&1 &
recorder=$!
echo play | timeout 5 jack_transport >/dev/null
sleep 3
capture "$work/playing.ppm"
cmp -s "$work/before.ppm" "$work/playing.ppm" && fail "the editor was not drawn anew while the session played"
[ -z "$screenshot" ] || pnmquant 256 "$work/playing.ppm" 2>/dev/null | pnmtopng -compression 9 >"$screenshot"
wait "$recorder" || fail "jack_rec failed: $(cat "$work/rec.log")"
echo stop | timeout 5 jack_transport >/dev/null
kill -0 "$qtractor_pid" 2>/dev/null || fail "Qtractor quit while playing"

# The burst's peak and the loudest 10 ms one loop length and the default
# loop length (2 s) after it, in the first channel of a 16-bit WAV.
measure() {
  od -An -v -t d2 -w"$2" -j 44 "$1" | awk -v window=$((rate / 100)) -v loop=$((loop_ms / 10)) '
    function abs(x) { return x < 0 ? -x : x }
    function loudest(from, to,    i, m) { for (i = from; i <= to; i++) if (peak[i] > m) m = peak[i]; return m }
    { i = int((NR - 1) / window); if (abs($1) > peak[i]) peak[i] = abs($1); n = i }
    END {
      onset = -1
      for (i = 1; i <= n; i++) if (peak[i] > 3000 && peak[i - 1] < 300) { onset = i; break }
      if (onset < 0 || onset + 215 > n) { print "none"; exit }
      printf "%.2f %d %d %d\n", onset / 100, loudest(onset, onset + 9), loudest(onset + loop - 2, onset + loop + 9), loudest(onset + 190, onset + 210)
    }'
}
sox "$work/reference.wav" -b 16 -c 1 "$work/reference16.wav" remix 1
read -r _ ref_burst ref_repeat _ <<<"$(measure "$work/reference16.wav" 2)"
read -r onset burst repeat default_repeat <<<"$(measure "$work/take.wav" 2)"
[ "$onset" != none ] || fail "no burst in Qtractor's output"
echo "qtractor: burst at ${onset} s, peak $burst; ${loop_ms} ms later $repeat; 2 s later $default_repeat (of 32767)"
echo "vantor-render, same state: burst $ref_burst, ${loop_ms} ms later $ref_repeat"
awk -v b="$burst" -v r="$repeat" -v rb="$ref_burst" -v rr="$ref_repeat" -v d="$default_repeat" 'BEGIN {
  if (r < 1000) { print "FAIL: the burst does not come back one loop length later"; exit 1 }
  ratio = r / b; wanted = rr / rb
  printf "repeat against burst: %.3f in Qtractor, %.3f from vantor-render\n", ratio, wanted
  if (ratio < wanted * 0.9 || ratio > wanted * 1.1) { print "FAIL: the repeat is not what Vantor makes of the burst"; exit 1 }
  if (d > 300) { print "FAIL: something comes back at the default loop length: the session state did not reach the plug-in"; exit 1 }
}' || fail "the recording does not show the plug-in's loop"
echo "qtractor: the session played through Vantor, whose editor showed at $editor_size in Qtractor's window"
