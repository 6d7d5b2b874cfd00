#!/usr/bin/env bash
# Opens the Ardour session the JUCE-built LV2 saved (tests/fixtures/lv2/) in
# Ardour 7.3 with the built LV2, through ardour_open_fixture.lua, on a copy
# and with a private HOME.
#   tests/hosts/ardour-fixture-test.sh LV2_BUNDLE FIXTURE_SESSION
set -euo pipefail

lv2_bundle=$(realpath "${1:?usage: ardour-fixture-test.sh LV2_BUNDLE FIXTURE_SESSION}")
fixture=$(realpath "${2:?the fixture session is missing}")
here=$(dirname "$(realpath "$0")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
export LV2_PATH
LV2_PATH=$(dirname "$lv2_bundle")
[ "$LV2_PATH" = /usr/lib/lv2 ] || LV2_PATH+=:/usr/lib/lv2
cp -R "$fixture" "$work/session"
timeout 180 ardour7-lua "$here/ardour_open_fixture.lua" "$work/session" 2>&1 | tee "$work/log" | grep -E '^(ok|FAIL|all|     )' || true
grep -q '^all checks passed' "$work/log"
