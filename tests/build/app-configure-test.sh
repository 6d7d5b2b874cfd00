#!/usr/bin/env bash
# Configures the app's build as scripts/run-app.sh and scripts/package.sh have
# scripts/build.sh do it (no options), in a fresh folder, and fails if that
# turns the tests or benchmarks on or looks for anything of theirs: a machine
# set up for the app alone has none of the test tools, so any such look-up
# fails its build, whichever of them this machine happens to have.
#   tests/build/app-configure-test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "${1:?usage: app-configure-test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The trace records every command the configuration runs and the file it is in.
if ! cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  --trace-format=json-v1 --trace-redirect="$work/trace.json" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "app-configure-test: the app's build does not configure" >&2
  exit 1
fi

failed=0
fail() {
  echo "app-configure-test: $*" >&2
  failed=1
}
for option in VANTOR_BUILD_TESTS VANTOR_BUILD_BENCHMARKS; do
  setting=$(grep "^$option:" "$work/build/CMakeCache.txt" || echo "$option unset")
  [ "$setting" = "$option:BOOL=OFF" ] || fail "the app's build has $setting; tests and benchmarks only when asked for"
done
for folder in tests bench; do
  read_from=$(grep -F "\"file\":\"$source/$folder/" "$work/trace.json" | grep -o '"args":\[[^]]*\],"cmd":"find_[a-z]*"' | sort -u | tr "\n" " " || true)
  if grep -qF "\"file\":\"$source/$folder/" "$work/trace.json"; then
    fail "the app's build reads $folder/, looking for: ${read_from:-nothing}"
  fi
done
for package in GTest benchmark; do
  if grep -F "\"args\":[\"$package\"" "$work/trace.json" | grep -qF '"cmd":"find_package"'; then
    fail "the app's build looks for $package, which only the tests and benchmarks use"
  fi
done
[ "$failed" = 0 ] && echo "app-configure-test: the app's build configures without any test tool"
exit "$failed"
