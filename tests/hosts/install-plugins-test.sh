#!/usr/bin/env bash
# scripts/install-plugins.sh in a private HOME: installs the three plug-ins, replaces
# an older install as a whole, leaves other plug-ins alone and removes only its own.
#   tests/hosts/install-plugins-test.sh BUILD_DIR
set -euo pipefail

build_dir=$(realpath "${1:?usage: install-plugins-test.sh BUILD_DIR}")
script="$(dirname "$(realpath "$0")")/../../scripts/install-plugins.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"

fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$HOME/.lv2/Other.lv2" "$HOME/.lv2/Vantor.lv2"
touch "$HOME/.lv2/Other.lv2/manifest.ttl" "$HOME/.lv2/Vantor.lv2/stale.ttl"

bash "$script" --no-build --build-dir "$build_dir"
for file in .vst3/Vantor.vst3/Contents/x86_64-linux/Vantor.so .lv2/Vantor.lv2/Vantor.so \
            .lv2/Vantor.lv2/manifest.ttl .lv2/Vantor.lv2/vantor.ttl .lv2/Vantor.lv2/presets.ttl .clap/Vantor.clap; do
  [ -f "$HOME/$file" ] || fail "$file not installed"
done
cmp -s "$build_dir/lv2/Vantor.lv2/Vantor.so" "$HOME/.lv2/Vantor.lv2/Vantor.so" \
  || fail "installed LV2 library differs from the build"
cmp -s "$build_dir/clap/Vantor.clap" "$HOME/.clap/Vantor.clap" || fail "installed CLAP differs from the build"
[ ! -e "$HOME/.lv2/Vantor.lv2/stale.ttl" ] || fail "a file of the older install was left in the bundle"

bash "$script" --uninstall
[ ! -e "$HOME/.vst3/Vantor.vst3" ] || fail "VST3 bundle still installed"
[ ! -e "$HOME/.lv2/Vantor.lv2" ] || fail "LV2 bundle still installed"
[ ! -e "$HOME/.clap/Vantor.clap" ] || fail "CLAP still installed"
[ -f "$HOME/.lv2/Other.lv2/manifest.ttl" ] || fail "uninstall removed another plug-in"

if bash "$script" --no-build --build-dir "$work/no-such-build" 2>/dev/null; then
  fail "installing from a build without plug-ins succeeded"
fi
echo "install-plugins: install, reinstall and uninstall behave"
