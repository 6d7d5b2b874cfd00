#!/usr/bin/env bash
# Builds the Vantor VST3, LV2 and CLAP plug-ins and installs them, or removes them.
#
#   scripts/install-plugins.sh                 build, install for this user (~/.vst3, ~/.lv2, ~/.clap)
#   scripts/install-plugins.sh --system        build, install for everyone (/usr/local/lib/vst3, lv2, clap)
#   scripts/install-plugins.sh --uninstall     remove this user's copies (add --system for the system-wide ones)
#
# Other options: --build-dir DIR (default: build), --no-build (install what DIR already holds).
set -euo pipefail
cd "$(dirname "$0")/.."

scope=user
action=install
build_dir=build
build=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --system) scope=system ;;
    --uninstall) action=uninstall ;;
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift ;;
    --no-build) build=no ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install-plugins: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$scope" = system ]; then
  vst3_dir=/usr/local/lib/vst3
  lv2_dir=/usr/local/lib/lv2
  clap_dir=/usr/local/lib/clap
else
  vst3_dir="$HOME/.vst3"
  lv2_dir="$HOME/.lv2"
  clap_dir="$HOME/.clap"
fi

# System folders need root; everything else runs as the calling user.
as_owner=()
if [ "$scope" = system ] && [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-plugins: --system needs root or sudo" >&2
    exit 1
  fi
  as_owner=(sudo)
fi

bundles=("$vst3_dir/Vantor.vst3" "$lv2_dir/Vantor.lv2" "$clap_dir/Vantor.clap")

if [ "$action" = uninstall ]; then
  for bundle in "${bundles[@]}"; do
    if [ -e "$bundle" ]; then
      "${as_owner[@]}" rm -rf "$bundle"
      echo "install-plugins: removed $bundle"
    fi
  done
  exit 0
fi

if [ "$build" = yes ]; then
  bash scripts/build.sh "$build_dir" Release -- Vantor_VST3 Vantor_LV2 Vantor_CLAP
fi

artefacts="$build_dir/Vantor_artefacts/Release"
# The LV2 bundle and the CLAP file are our own shells', built beside JUCE's artefacts rather than among them.
sources=("$artefacts/VST3/Vantor.vst3" "$build_dir/lv2/Vantor.lv2" "$build_dir/clap/Vantor.clap")
for source in "${sources[@]}"; do
  if [ ! -e "$source" ]; then
    echo "install-plugins: $source is missing; build it first or leave out --no-build" >&2
    exit 1
  fi
done

# Replace each bundle as a whole so no file of an older build stays behind.
for i in "${!bundles[@]}"; do
  target=${bundles[$i]}
  "${as_owner[@]}" mkdir -p "$(dirname "$target")"
  "${as_owner[@]}" rm -rf "$target"
  "${as_owner[@]}" cp -R "${sources[$i]}" "$target"
  echo "install-plugins: installed $target"
done
