# Sourced by the host tests that run the LV2 under JACK: a work folder with a
# private HOME, the bundle's folder on LV2_PATH, a JACK server of the test's own
# on the dummy backend, and a cleanup on exit that stops the processes the test
# started (listed in `pids`: clients first, the JACK server last) and removes
# the folder.
#   source private-jack.sh NAME BUNDLE_DIR RATE

jack_name=${1:?usage: source private-jack.sh NAME BUNDLE_DIR RATE}
jack_bundle=${2:?usage: source private-jack.sh NAME BUNDLE_DIR RATE}
jack_rate=${3:?usage: source private-jack.sh NAME BUNDLE_DIR RATE}

work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
export LV2_PATH
LV2_PATH=$(dirname "$(realpath "$jack_bundle")")
export JACK_DEFAULT_SERVER="vantor-$jack_name-$$"
export JACK_NO_AUDIO_RESERVATION=1

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -d dummy -r "$jack_rate" -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
timeout 10 jack_wait -w -t 10 >/dev/null
