#!/usr/bin/env bash
# The Debian package, made from the build and installed on this machine as a
# user would: lintian finds no errors; from the installed paths vantor-render
# runs, man finds both pages, bash completes options, IDs and preset names,
# lv2info lists the plug-in and its presets, jalv plays the LV2, Ardour and
# JUCE's hosting load both plug-ins from the system folders, our CLAP host
# check loads the installed CLAP, which exports its entry alone, the desktop entry
# validates and the app starts; removal leaves none of the package's files
# behind.
#   tests/package/package-test.sh BUILD_DIR HOST_TESTS CLAP_TESTS LV2_TESTS
# Needs root for dpkg; exits with 77 (skipped) without it.
set -euo pipefail

build_dir=$(realpath "${1:?usage: package-test.sh BUILD_DIR HOST_TESTS}")
host_tests=$(realpath "${2:?vantor_host_tests missing}")
clap_tests=$(realpath "${3:?vantor_clap_tests missing}")
lv2_tests=$(realpath "${4:?vantor_lv2_tests missing}")
source_dir=$(realpath "$(dirname "$0")/../..")
skipped=77

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package with dpkg needs root; run the tests as root (CI does)"
  exit $skipped
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
# The package is installed for the test only: whatever happens, it goes again.
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg --purge vantor >/dev/null || echo "package-test: could not remove vantor" >&2; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Other checkouts on the machine may run this test at the same time; the
# system's package database is one.
exec 9>/run/lock/vantor-package-test.lock
flock 9
if [ "$(dpkg-query -W -f='${Status}' vantor 2>/dev/null)" = "install ok installed" ]; then
  fail "vantor is already installed on this machine; the test would replace and then remove it (dpkg --purge vantor first)"
fi

deb="$work/vantor.deb"
bash "$source_dir/scripts/package.sh" --no-build --build-dir "$build_dir" --output "$deb"

[ "$(dpkg-deb --field "$deb" Section)" = sound ] || fail "Section is not sound"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libhwy1 libasound2 libx11-6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian reports errors"; }
echo "lintian: $(grep -c '^[EW]:' "$work/lintian" || true) errors and warnings"
cat "$work/lintian"

dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/contents"
installed=yes
dpkg --install "$deb" >/dev/null || fail "dpkg --install failed (scripts/install-deps.sh --tests installs what it depends on)"

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
cd "$work"

version=$(dpkg-deb --field "$deb" Version)
[ "$(/usr/bin/vantor-render --version)" = "vantor-render $version" ] || fail "vantor-render --version does not say $version"

# The man page holds every option --help lists.
[ "$(man -w vantor-render)" = /usr/share/man/man1/vantor-render.1.gz ] || fail "man -w vantor-render: $(man -w vantor-render 2>&1)"
[ "$(man -w vantor)" = /usr/share/man/man1/vantor.1.gz ] || fail "man -w vantor: $(man -w vantor 2>&1)"
MANWIDTH=200 man vantor-render 2>/dev/null >"$work/man"
/usr/bin/vantor-render --help | grep -oE '^ +(or: )?-[-a-zA-Z0-9]+' | grep -oE -- '-[-a-zA-Z0-9]+' | sort -u >"$work/help-options"
while read -r option; do
  grep -qE -- "(^| )$option( |,|$)" "$work/man" || fail "the man page lacks $option"
done <"$work/help-options"
for section in "EXIT STATUS" FILES EXAMPLES; do grep -q "^$section" "$work/man" || fail "the man page lacks $section"; done

# Completion as bash loads it by name from the installed folder, for
# COMMAND LINE (the last word is the one being completed): the candidates.
# compopt only sets how readline shows them, and works only under readline.
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           __load_completion vantor-render || exit 1
           compopt() { :; }
           COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}
           read -ra COMP_WORDS <<<"$COMP_LINE"
           [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
           COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           _vantor_render vantor-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
           printf "%s\n" "${COMPREPLY[@]}"' completion "$1"
}
expect_completion() { # COMMAND_LINE CANDIDATE
  local offered
  offered=$(complete_words "$1") || fail "bash-completion finds no completion for vantor-render"
  grep -qxF -- "$2" <<<"$offered" || fail "completing '$1' does not offer '$2' (offers: $(tr '\n' ' ' <<<"$offered"))"
}
first_preset=$(/usr/bin/vantor-render --list-presets | awk -F'\t' 'NR == 1 { print $1 }')
expect_completion "vantor-render --preset ${first_preset%% *}" "$first_preset"
# Begun with a quote, the name still completes to the presets it begins.
prefix=${first_preset:0:3}
[ "$(complete_words "vantor-render --preset \"$prefix")" = "$(/usr/bin/vantor-render --list-presets | awk -F'\t' -v prefix="$prefix" 'index($1, prefix) == 1 { print $1 }')" ] \
  || fail "completing a quoted preset name offers $(complete_words "vantor-render --preset \"$prefix" | tr '\n' ' ')"
expect_completion "vantor-render --set loop" "loopTime="
expect_completion "vantor-render --ramp " "mix="
expect_completion "vantor-render --bi" "--bits"
expect_completion "vantor-render --bits " "24"
expect_completion "vantor-render --list-pr" "--list-presets"
touch take.wav notes.txt
expect_completion "vantor-render t" "take.wav"
[[ $(complete_words "vantor-render n") != *notes.txt* ]] || fail "completing an input offers a file that is not audio"

# The plug-ins from the system folders in the outside hosts, as the build's are
# checked: lilv lists the same presets as the tool, ffmpeg, lv2file and
# GStreamer render as the tool does, jalv plays the LV2, Ardour loads both
# formats into a session.
hosts="$source_dir/tests/hosts"
bash "$hosts/lv2-presets-test.sh" /usr/lib/lv2/Vantor.lv2 /usr/bin/vantor-render
bash "$hosts/lv2-file-hosts-test.sh" /usr/lib/lv2/Vantor.lv2 /usr/bin/vantor-render >"$work/file-hosts.log" 2>&1 \
  || { cat "$work/file-hosts.log" >&2; fail "ffmpeg, lv2file or GStreamer with the installed LV2"; }
bash "$hosts/jalv-host-test.sh" /usr/lib/lv2/Vantor.lv2 >"$work/jalv.log" 2>&1 || { cat "$work/jalv.log" >&2; fail "jalv with the installed LV2"; }
for format in VST3 LV2; do
  bash "$hosts/ardour-host-test.sh" "$format" /usr/lib/vst3/Vantor.vst3 /usr/lib/lv2/Vantor.lv2 >"$work/ardour.log" 2>&1 \
    || { cat "$work/ardour.log" >&2; fail "Ardour with the installed $format"; }
done

# The VST3 found and loaded by JUCE's scan of the system folder.
VANTOR_VST3_FOLDER=/usr/lib/vst3 xvfb-run -a "$host_tests" \
  --gtest_filter='*ScanDescribesOneStereoEffect*:*InstantiatesColdAndWarm*' >"$work/scan" 2>&1 \
  || { cat "$work/scan" >&2; fail "JUCE's scan of /usr/lib/vst3"; }
grep -q "PASSED.* 2 tests" "$work/scan" || { cat "$work/scan" >&2; fail "the scan ran other than the two cases"; }

# The LV2 from the system folder, exporting its descriptor and nothing else,
# found by lilv, described and played by our host check.
lv2=/usr/lib/lv2/Vantor.lv2
[ "$(nm -D --defined-only "$lv2/Vantor.so" | awk '{ print $NF }' | sort | tr '\n' ' ')" = "lv2_descriptor lv2ui_descriptor " ] ||
  fail "$lv2/Vantor.so exports more than its plug-in's and its UI's descriptors"
VANTOR_LV2_BUNDLE="$lv2" "$lv2_tests" --gtest_filter='Lv2Bundle.*:Lv2Plugin.ProcessesAsASession*' \
  >"$work/lv2" 2>&1 || { cat "$work/lv2" >&2; fail "the LV2 host check with $lv2"; }
grep -q "PASSED.* 2 tests" "$work/lv2" || { cat "$work/lv2" >&2; fail "the LV2 host check ran other than the two cases"; }

# The CLAP from the system folder: one file, not executable, exporting its
# entry and nothing else, loaded, described and played by our host check.
clap=/usr/lib/clap/Vantor.clap
[ "$(stat -c %a "$clap")" = 644 ] || fail "$clap is not a plain file of mode 0644"
[ "$(nm -D --defined-only "$clap" | awk '{ print $NF }')" = clap_entry ] || fail "$clap exports more than clap_entry"
VANTOR_CLAP_BUNDLE="$clap" "$clap_tests" --gtest_filter='ClapBundle.*:ClapPlugin.ListsEveryControl*:ClapPlugin.ProcessesAsASession*' \
  >"$work/clap" 2>&1 || { cat "$work/clap" >&2; fail "the CLAP host check with $clap"; }
grep -q "PASSED.* 3 tests" "$work/clap" || { cat "$work/clap" >&2; fail "the CLAP host check ran other than the three cases"; }

desktop-file-validate /usr/share/applications/vantor.desktop || fail "the desktop entry does not validate"
for icon in scalable/apps/vantor.svg 48x48/apps/vantor.png 256x256/apps/vantor.png; do
  [ -s "/usr/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
done

# The app the desktop entry starts stays up on a virtual display.
app_seconds=3
timeout --preserve-status $((app_seconds + 10)) xvfb-run -a bash -c "vantor & app=\$!; sleep $app_seconds; kill -0 \$app && kill \$app" \
  >"$work/app.log" 2>&1 || { cat "$work/app.log" >&2; fail "the installed app did not stay up for $app_seconds s"; }

dpkg --purge vantor >/dev/null
installed=no
while read -r path; do
  [ -d "$path" ] && continue
  [ ! -e "$path" ] || fail "$path is left after removal"
done <"$work/contents"
for bundle in /usr/lib/lv2/Vantor.lv2 /usr/lib/vst3/Vantor.vst3 /usr/lib/clap/Vantor.clap /usr/share/doc/vantor; do
  [ ! -e "$bundle" ] || fail "$bundle is left after removal"
done
echo "package-test: the package installs, works from the system paths and removes cleanly ($(du -k "$deb" | cut -f1) KiB)"
