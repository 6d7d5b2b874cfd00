#!/usr/bin/env bash
# Builds the Debian package vantor_VERSION_ARCH.deb in the build folder from a
# Release build: the app as /usr/bin/vantor, vantor-render with its man page and
# bash completion, the LV2, VST3 and CLAP plug-ins in the system plug-in folders, the
# desktop entry with its icons, the README with the pages of docs/ and the licence.
#
#   scripts/package.sh                    build what is missing, then package
#   scripts/package.sh --no-build         package what the build folder holds
#   scripts/package.sh --build-dir DIR    another Release build folder (default: build)
#   scripts/package.sh --output FILE      write the package there (default: DIR/vantor_VERSION_ARCH.deb)
#
# dpkg-deb from this script rather than CPack: the package is laid out file by
# file as Debian's policy wants it (stripped binaries, compressed man page and
# changelog, plug-in libraries not executable), Depends comes from
# dpkg-shlibdeps as in any Debian package, and no CMake install rules are
# needed beside the build's own targets.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
build=yes
deb=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift ;;
    --no-build) build=no ;;
    --output) deb=${2:?--output needs a file name}; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$build" = yes ]; then
  bash scripts/install-deps.sh --package
  bash scripts/build.sh "$build_dir" Release -- Vantor_Standalone vantor-render Vantor_VST3 Vantor_LV2 Vantor_CLAP
fi

artefacts="$build_dir/Vantor_artefacts/Release"
app="$artefacts/Standalone/Vantor"
render="$build_dir/tools/vantor-render"
vst3="$artefacts/VST3/Vantor.vst3"
lv2="$build_dir/lv2/Vantor.lv2"
clap="$build_dir/clap/Vantor.clap"
for built in "$app" "$render" "$vst3" "$lv2" "$clap"; do
  if [ ! -e "$built" ]; then
    echo "package: $built is missing; build it first or leave out --no-build" >&2
    exit 1
  fi
done

version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
program_version=$("$render" --version | awk '{ print $2 }')
if [ "$version" != "$program_version" ]; then
  echo "package: packaging/changelog is at $version but vantor-render is $program_version; add a changelog entry" >&2
  exit 1
fi
architecture=$(dpkg --print-architecture)
[ -n "$deb" ] || deb="$build_dir/vantor_${version}_${architecture}.deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
doc="$root/usr/share/doc/vantor"
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/lv2" "$root/usr/lib/vst3" "$root/usr/lib/clap" "$doc" \
  "$root/usr/share/applications" "$root/usr/share/man/man1" "$root/usr/share/bash-completion/completions" \
  "$root/usr/share/icons/hicolor/scalable/apps"

# Stripped as Debian's own packages are: symbols only, the code is unchanged.
strip_binary() { strip --strip-unneeded --remove-section=.comment --remove-section=.note "$1"; }

install -m 0755 "$app" "$root/usr/bin/vantor"
install -m 0755 "$render" "$root/usr/bin/vantor-render"
cp -R "$lv2" "$root/usr/lib/lv2/"
cp -R "$vst3" "$root/usr/lib/vst3/"
cp "$clap" "$root/usr/lib/clap/"
# Plug-in libraries are loaded, never run, so they are not executable.
find "$root/usr/lib" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
mapfile -t binaries < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -perm -u+x -o -name '*.so' -o -name '*.clap' \))
for binary in "${binaries[@]}"; do strip_binary "$binary"; done

# The man page from the program's own --help and --version, plus the sections
# --help has no room for, so the two never disagree.
help2man --no-info --name "render audio files through the Vantor tape-loop effect" \
  --section 1 --include packaging/vantor-render.h2m --output "$work/vantor-render.1" "$render"
gzip -9n <"$work/vantor-render.1" >"$root/usr/share/man/man1/vantor-render.1.gz"
# The app takes no options and prints no help; its page is written by hand.
gzip -9n <packaging/vantor.1 >"$root/usr/share/man/man1/vantor.1.gz"
install -m 0644 packaging/vantor-render.bash-completion "$root/usr/share/bash-completion/completions/vantor-render"

install -m 0644 packaging/vantor.desktop "$root/usr/share/applications/vantor.desktop"
install -m 0644 packaging/vantor.svg "$root/usr/share/icons/hicolor/scalable/apps/vantor.svg"
# The bitmap sizes desktops look for first, rendered from the one drawing.
for size in 16 22 24 32 48 64 128 256; do
  icons="$root/usr/share/icons/hicolor/${size}x${size}/apps"
  install -d "$icons"
  rsvg-convert --width "$size" --height "$size" packaging/vantor.svg --output "$icons/vantor.png"
  chmod 0644 "$icons/vantor.png"
done

install -m 0644 README.md "$doc/README.md"
install -d "$doc/docs"
install -m 0644 docs/*.md docs/*.png "$doc/docs/"
install -m 0644 packaging/copyright "$doc/copyright"
gzip -9n <packaging/changelog >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz" "$root"/usr/share/man/man1/*.gz

# Depends: the libraries the binaries link, as dpkg-shlibdeps finds them, and
# the X libraries and fonts JUCE opens at run time, which no linker records.
mkdir -p "$work/debian"
printf 'Source: vantor\n\nPackage: vantor\nArchitecture: any\n' >"$work/debian/control"
linked=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]#"$work/"}" | sed -n 's/^shlibs:Depends=//p')
opened_at_run_time="libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, fonts-dejavu-core | fonts-liberation2"
installed_size=$(du -s --block-size=1024 --exclude=DEBIAN "$root" | cut -f1)

cat >"$root/DEBIAN/control" <<CONTROL
Package: vantor
Version: $version
Architecture: $architecture
Maintainer: Vantor Audio <packages@vantor.audio>
Installed-Size: $installed_size
Depends: $linked, $opened_at_run_time
Recommends: libjack-jackd2-0 | libjack0
Section: sound
Priority: optional
Homepage: https://vantor.audio
Description: stereo tape-loop effect: app, LV2, VST3 and CLAP plug-ins, batch renderer
 Vantor records incoming audio into a loop of up to 20 seconds, plays it back
 coloured like tape (wow, flutter, drift, tone, drive, hiss), wears it away at
 random and records it back onto itself with feedback, followed by a small
 reverb and a soft-limited output.
 .
 This package holds the standalone app (vantor), the LV2, VST3 and CLAP
 plug-ins, each with the editor, and vantor-render, which renders audio files
 through the effect from the command line, alone or in batches.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: wrote $deb ($(du -k "$deb" | cut -f1) KiB, $installed_size KiB installed)"
