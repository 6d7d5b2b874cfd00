#!/usr/bin/env bash
# Installs the Debian packages Vantor needs, in sets:
#   scripts/install-deps.sh              building and running the app, the plug-ins and vantor-render
#   scripts/install-deps.sh --package    and making the Debian package (scripts/package.sh)
#   scripts/install-deps.sh --tests      and everything the test suite and the benchmarks use
#                                        (about a gigabyte more: Ardour, the Calf plug-ins, qemu, clang)
# Safe to run repeatedly: packages already present are skipped.
set -euo pipefail

APP_PACKAGES=(
  # toolchain and build
  g++ make cmake pkg-config ccache
  # JUCE and the system libraries its modules link against
  juce-modules-source lv2-dev
  # the CLAP headers the CLAP plug-in is built on (JUCE 7.0.5 builds no CLAP)
  dpf-source
  # vector maths for the signal path (Highway, with run-time dispatch)
  libhwy-dev
  # the renderer's strict JSON reading (automation files) and its JSON output
  nlohmann-json3-dev
  libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libflac-dev libvorbis-dev libogg-dev
  # resampling of sound files loaded onto the tape
  libsoxr-dev
  # the editor's text, and a virtual X server for run-app.sh on a machine without a display
  fonts-dejavu-core xvfb xauth
)

PACKAGE_PACKAGES=(
  # the man page from vantor-render's --help, the icons from their SVG
  help2man librsvg2-bin
  # dpkg-shlibdeps (the package's Depends), lintian and the desktop entry's validator
  dpkg-dev lintian desktop-file-utils
)

TEST_PACKAGES=(
  # formatting check of the test command
  clang-format
  # tests and benchmarks
  libgtest-dev libbenchmark-dev
  # the engine tests again on an emulated processor with nothing beyond SSE2
  qemu-user
  # test signals, and spectrograms of the render examples in docs/ (scripts/render-examples.sh)
  sox
  # the click measurements of loop-length changes and Clear (scripts/measure-clicks.py)
  python3
  # fuzzing: clang and its libFuzzer (Debian 12's clang is version 14)
  clang libfuzzer-14-dev
  # headless app runs: window automation, screenshots
  xdotool x11-apps
  # the Qtractor session test: window sizes (xwininfo), and the editor's
  # screenshots read and written (xwdtopnm, ppmhist, pnmtopng)
  x11-utils netpbm
  # JACK's dummy backend gives the app an audio device on machines without a sound card
  jackd2
  # outside plug-in hosts for the plug-in tests (ardour alone is about 240 MB installed);
  # qtractor's plug-in scanner lists the CLAP, and qtractor plays a session through it
  ardour jalv qtractor
  # lv2info, which lists the LV2 bundle's presets as hosts read them; lilv's library for the
  # LV2's own host check; serdi, which checks the bundle's Turtle
  lilv-utils liblilv-dev serdi
  # hosts that render files through the LV2, setting its control ports: ffmpeg's lv2 filter,
  # lv2file, and GStreamer's LV2 element (gst-plugins-bad) run by gst-launch-1.0
  ffmpeg lv2file gstreamer1.0-plugins-bad gstreamer1.0-tools
  # peer LV2 plug-ins the peer benchmark measures Vantor against
  calf-plugins
  # the package test: man -w finds the installed page, bash-completion loads the completion
  man-db bash-completion
  # the render farm's local form: GNU parallel driving vantor-render over a folder
  parallel
)

PACKAGES=("${APP_PACKAGES[@]}")
case "${1:-}" in
  "") ;;
  --package) PACKAGES+=("${PACKAGE_PACKAGES[@]}") ;;
  --tests) PACKAGES+=("${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "install-deps: unknown option $1 (--package or --tests)" >&2; exit 2 ;;
esac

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
