#!/usr/bin/env bash
# Soaks the built standalone app: MINUTES minutes (default 2) on a private JACK
# dummy server under a private Xvfb, with its editor open, fed by a JACK client
# (a sine sweep with noise bursts) while knobs turn, Freeze toggles and Heal
# and Clear Loop are pressed now and then, through the window as a user would.
# Reports the app's resident memory at the start and the end, the xruns the
# JACK server reported and the app's share of one CPU. Fails when the app dies,
# its memory grows beyond the bound or the xruns exceed theirs.
#   scripts/soak.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-2}
app=build/Vantor_artefacts/Release/Standalone/Vantor
feeder=build/tests/soak/vantor-soak-feeder

# Everything the app keeps (loop and reverb memory, editor, fonts) is in place
# once it has run for the warm-up; past that, memory may vary by allocator
# noise but must not keep growing.
warm_up_seconds=15
max_rss_growth_kib=$((16 * 1024))
# The dummy backend counts a period as an xrun whenever the machine wakes its
# clock late, so a busy or virtual machine has xruns of its own. The feeder
# first plays alone to measure them; with the app they may at most double,
# plus 20 a minute, since a virtual machine's late wake-ups come in bursts a
# 20-second baseline can miss. That is 0.7 % of the 2,800 periods a minute; an
# app that cannot keep up misses nearly every one.
baseline_seconds=20
xruns_per_minute_allowed=20

rate=48000
period=1024
# The editor's size and, in its own coordinates, where its controls are.
editor_width=860
editor_height=780
knobs=("106 264" "294 264" "482 264" "95 370" "262 370" "429 370" "596 370" "763 370" "73 476" "196 476" "116 583" "325 583" "534 583" "743 583" "83 689")
heal="670 466"
clear_loop="767 466"
freeze="620 245"

if [ ! -x "$app" ] || [ ! -x "$feeder" ]; then
  bash scripts/build.sh build Release -- Vantor_Standalone vantor-soak-feeder
fi

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME/.config"
export JACK_DEFAULT_SERVER="vantor-soak-$$"
export JACK_NO_AUDIO_RESERVATION=1

pids=()
feeder_pid=""
# Every process this script started, the JACK server last; then its files.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "soak: FAIL: $*" >&2
  for log in "$work"/*.log; do
    echo "--- $(basename "$log")" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

jack_scheduling=--no-realtime
if chrt -f 10 true 2>/dev/null; then jack_scheduling=--realtime; fi
jackd "$jack_scheduling" -d dummy -r "$rate" -p "$period" >"$work/jackd.log" 2>&1 &
pids+=($!)
timeout 10 jack_wait -w -t 10 >/dev/null || fail "the JACK server did not start"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# Starts the feeder, logging to the file given, and waits for its ports.
start_feeder() {
  "$feeder" >"$1" 2>&1 &
  feeder_pid=$!
  pids+=("$feeder_pid")
  for _ in $(seq 50); do grep -q '^vantor-soak-feeder:out_2$' <<<"$(jack_lsp 2>/dev/null)" && return; sleep 0.1; done
  fail "the feeder did not start"
}

# Stops the feeder and sets feeder_xruns to the xruns it counted.
stop_feeder() {
  kill -TERM "$feeder_pid"
  wait "$feeder_pid" || true
  feeder_xruns=$(sed -n 's/^xruns //p' "$1")
  [ -n "$feeder_xruns" ] || fail "the feeder reported no xrun count"
}

start_feeder "$work/baseline.log"
sleep "$baseline_seconds"
stop_feeder "$work/baseline.log"
baseline_xruns=$feeder_xruns
start_feeder "$work/feeder.log"

# The app opens JACK with the feeder as its input device, so it connects the
# feeder's ports itself, and plays its input (the wrapper mutes it by default).
cat >"$HOME/.config/Vantor.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="vantor-soak-feeder"
                 audioDeviceRate="$rate" audioDeviceBufferSize="$period"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

window=""
for _ in $(seq 150); do
  window=$(xdotool search --name '^Vantor$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "no window named Vantor appeared"
# jack_lsp -c lists each port with what it is connected to indented below it.
feeder_connected() {
  jack_lsp -c 2>/dev/null | awk '/^[^ \t]/ { port = $0 } port ~ /^Vantor:/ && /^[ \t]+vantor-soak-feeder:out_1$/ { found = 1 }
                                 END { exit !found }'
}
for _ in $(seq 50); do feeder_connected && break; sleep 0.1; done
feeder_connected || fail "the app did not take the feeder as its input"

eval "$(xdotool getwindowgeometry --shell "$window")"
origin_x=$((X + (WIDTH - editor_width) / 2))
origin_y=$((Y + HEIGHT - editor_height))
[ "$WIDTH" -ge "$editor_width" ] && [ "$HEIGHT" -ge "$editor_height" ] || fail "window ${WIDTH}x${HEIGHT} is smaller than the editor"

at() { # editor x, editor y
  xdotool mousemove $((origin_x + $1)) $((origin_y + $2))
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the app died"; }

sleep "$warm_up_seconds"
alive
rss_start=$(rss_kib)
ticks_start=$(cpu_ticks)
started=$(date +%s)
deadline=$((started + minutes * 60))
actions=0 heals=0 clears=0

while [ "$(date +%s)" -lt "$deadline" ]; do
  alive
  case $((RANDOM % 8)) in
    0) at $heal; xdotool click 1; heals=$((heals + 1)) ;;
    1) at $clear_loop; xdotool click 1; clears=$((clears + 1)) ;;
    2) at $freeze; xdotool click 1 ;;
    *) at ${knobs[$((RANDOM % ${#knobs[@]}))]}; xdotool click --repeat $((1 + RANDOM % 6)) $((4 + RANDOM % 2)) ;;
  esac
  actions=$((actions + 1))
  sleep "0.$((2 + RANDOM % 8))"
done

alive
elapsed=$(($(date +%s) - started))
rss_end=$(rss_kib)
ticks_end=$(cpu_ticks)
cpu_percent=$(awk -v t=$((ticks_end - ticks_start)) -v hz="$(getconf CLK_TCK)" -v s="$elapsed" 'BEGIN { printf "%.1f", 100 * t / hz / s }')

stop_feeder "$work/feeder.log"
xruns=$feeder_xruns
alive
max_xruns=$((2 * baseline_xruns * elapsed / baseline_seconds + xruns_per_minute_allowed * minutes))

growth=$((rss_end - rss_start))
echo "soak: ${elapsed} s, ${actions} actions (${heals} Heal, ${clears} Clear Loop)"
echo "soak: resident memory $((rss_start / 1024)) MiB at the start, $((rss_end / 1024)) MiB at the end (growth ${growth} KiB, bound ${max_rss_growth_kib} KiB)"
echo "soak: xruns ${xruns} (bound ${max_xruns}; the feeder alone had ${baseline_xruns} in ${baseline_seconds} s; JACK ${jack_scheduling#--}, ${period}-sample periods)"
echo "soak: the JACK server found the app unfinished in $(grep -c 'client = Vantor was not finished' "$work/jackd.log" || true) periods"
echo "soak: the app used ${cpu_percent}% of one CPU"
[ "$growth" -le "$max_rss_growth_kib" ] || fail "resident memory grew by ${growth} KiB"
[ "$xruns" -le "$max_xruns" ] || fail "${xruns} xruns"
echo "soak: passed"
