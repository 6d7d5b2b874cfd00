#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vantor needs.
# Safe to run repeatedly: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  g++ make cmake pkg-config ccache
  # formatting check of the test command
  clang-format
  # JUCE and the system libraries its modules link against
  juce-modules-source lv2-dev
  # vector maths for the signal path (Highway, with run-time dispatch)
  libhwy-dev
  # the renderer's strict JSON reading (automation files) and its JSON output
  nlohmann-json3-dev
  libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libflac-dev libvorbis-dev libogg-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev
  # the engine tests again on an emulated processor with nothing beyond SSE2
  qemu-user
  # spectrograms of the README's render examples (scripts/render-examples.sh)
  sox
  # the click measurements of loop-length changes and Clear (scripts/measure-clicks.py)
  python3
  # fuzzing: clang and its libFuzzer (Debian 12's clang is version 14)
  clang libfuzzer-14-dev
  # headless app runs: X server, window automation, screenshots, fonts
  xvfb xauth xdotool x11-apps fonts-dejavu-core
  # JACK's dummy backend gives the app an audio device on machines without a sound card
  jackd2
  # outside plug-in hosts for the plug-in tests (ardour alone is about 240 MB installed)
  ardour jalv
  # lv2info, which lists the LV2 bundle's presets as hosts read them
  lilv-utils
  # peer LV2 plug-ins the peer benchmark measures Vantor against
  calf-plugins
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "install-deps: not root and sudo is missing; run this script as root" >&2
    exit 1
  fi
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer it up front
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
