#!/usr/bin/env bash
# Runs the built LV2 in jalv on a private JACK server with the dummy backend:
# a metronome click goes in, jack_rec records the click and the plug-in's
# output side by side, and the recording must show the click coming back one
# loop length (2 s by default) later while the input is silent. Then jalv is
# asked to quit and must exit cleanly.
#   tests/hosts/jalv-host-test.sh LV2_BUNDLE_DIR
set -euo pipefail

bundle=${1:?usage: jalv-host-test.sh LV2_BUNDLE_DIR}
uri=https://vantor.audio/plugins/vantor
rate=48000
seconds=7

source "$(dirname "$0")/private-jack.sh" jalv "$bundle" "$rate"

# jalv reads commands from stdin and quits when it ends; a FIFO keeps it open.
mkfifo "$work/jalv.in"
jalv -x -n vantor "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
exec 3>"$work/jalv.in"

# Children must not inherit the FIFO's write end, or jalv never sees it close.
jack_metro -n click -b 20 -f 880 -A 0.5 -D 100 >"$work/metro.log" 2>&1 3>&- &
pids+=($!)

for _ in $(seq 50); do
  if jack_lsp | grep -q '^vantor:audio_out_1$' && jack_lsp | grep -q '^click:'; then break; fi
  sleep 0.2
done
click_port=$(jack_lsp | grep '^click:' | head -1)
jack_connect "$click_port" vantor:audio_in_1
jack_connect "$click_port" vantor:audio_in_2

timeout $((seconds + 10)) jack_rec -f "$work/take.wav" -d "$seconds" -b 16 "$click_port" vantor:audio_out_1 >"$work/rec.log" 2>&1

# Peaks per 10 ms window of input (left) and output (right), as 16-bit samples.
od -An -v -t d2 -w4 -j 44 "$work/take.wav" | awk -v window=$((rate / 100)) '
  function abs(x) { return x < 0 ? -x : x }
  { i = int((NR - 1) / window); if (abs($1) > inp[i]) inp[i] = abs($1); if (abs($2) > out[i]) out[i] = abs($2); n = i }
  END {
    onset = -1
    # a whole click: loud after a quiet window, so it did not start before the recording
    for (i = 1; i <= n; i++) if (inp[i] > 3000 && inp[i - 1] < 300) { onset = i; break }
    if (onset < 0) { print "FAIL: no click reached the recording"; exit 1 }
    if (out[onset] + out[onset + 1] + out[onset + 2] < 1000) { print "FAIL: the click does not pass through the plug-in"; exit 1 }
    back = onset + 200
    if (back + 10 > n) { print "FAIL: recording too short"; exit 1 }
    quiet = 0; echo = 0
    for (i = back - 5; i <= back + 10; i++) { if (inp[i] > quiet) quiet = inp[i]; if (out[i] > echo) echo = out[i] }
    printf "click at %.2f s, input peak %d; 2 s later: input peak %d, output peak %d (of 32767)\n", onset / 100, inp[onset + 1], quiet, echo
    if (quiet > 300) { print "FAIL: input not silent where the loop should repeat"; exit 1 }
    if (echo < 2000) { print "FAIL: the click does not come back from the loop"; exit 1 }
  }'

exec 3>&-
status=0
timeout 10 tail --pid="$jalv_pid" -f /dev/null || status=$?
wait "$jalv_pid" || status=$?
echo "--- jalv output"
cat "$work/jalv.log"
if [ "$status" -ne 0 ]; then
  echo "FAIL: jalv did not exit cleanly (status $status)"
  exit 1
fi
echo "jalv: loaded, processed ${seconds} s of audio and exited cleanly"
