#!/usr/bin/env bash
# Qtractor's plug-in scanner, the program its plug-in dialog runs over each
# file, lists the CLAP as Vantor with stereo audio in and out, one MIDI input
# and every control vantor-render lists as a parameter.
#   tests/hosts/qtractor-scan-test.sh QTRACTOR_PLUGIN_SCAN VANTOR_CLAP VANTOR_RENDER
set -euo pipefail

scanner=${1:?usage: qtractor-scan-test.sh QTRACTOR_PLUGIN_SCAN VANTOR_CLAP VANTOR_RENDER}
clap=$(realpath "${2:?the CLAP is missing}")
render=${3:?vantor-render is missing}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"

fail() { echo "FAIL: $*"; exit 1; }

controls=$("$render" --list-params | wc -l)
[ "$controls" -gt 0 ] || fail "vantor-render lists no parameters"

# The scanner reads TYPE:FILE lines and answers each plug-in with
# TYPE|name|audio ins:outs|MIDI ins:outs|parameter ins:outs|flags|file|index|id.
listed=$(echo "CLAP:$clap" | "$scanner" 2>"$work/stderr") || { cat "$work/stderr"; fail "the scanner failed"; }
echo "$listed"
[ "$(grep -c '^CLAP|' <<<"$listed")" = 1 ] || fail "the scanner lists other than one plug-in"
IFS='|' read -r type name audio midi parameters flags file _ <<<"$(grep '^CLAP|' <<<"$listed")"
[ "$name" = Vantor ] || fail "listed as '$name'"
[ "$audio" = 2:2 ] || fail "audio ports $audio, not 2:2"
[ "$midi" = 1:0 ] || fail "MIDI ports $midi, not 1:0"
[ "$parameters" = "$controls:0" ] || fail "parameters $parameters, not the $controls controls"
[ "$file" = "$clap" ] || fail "listed from $file"
echo "qtractor: the scanner lists $name ($type, $flags) with its $controls parameters"
