#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs
# the whole test suite: the release build first (the Debian package made from
# it among its tests), then the unit tests again under ASan + UBSan, the
# JUCE-hosted plug-in and editor tests under TSan, the fuzz targets and a soak.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
bash scripts/check-format.sh

bash scripts/build.sh build Release -DVANTOR_BUILD_TESTS=ON -DVANTOR_BUILD_BENCHMARKS=ON
(cd build && ctest --output-on-failure --timeout 600)

bash scripts/build.sh build-asan RelWithDebInfo -DVANTOR_SANITIZE=ON -DVANTOR_BUILD_TESTS=ON -DVANTOR_BUILD_BENCHMARKS=OFF -- vantor_tests vantor_realtime_tests vantor_editor_tests vantor_render_reading_tests vantor_clap_tests vantor_clap_format_tests vantor_lv2_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --timeout 900 -L unit)

# The VST3 in JUCE's hosting (the validator with it), the editor tests, and the CLAP and the LV2 in our own host checks
# under ThreadSanitizer; any report ends the test that made it.
bash scripts/build.sh build-tsan RelWithDebInfo -DVANTOR_TSAN=ON -DVANTOR_BUILD_TESTS=ON -DVANTOR_BUILD_BENCHMARKS=OFF -- vantor_host_tests vantor_editor_tests vantor_clap_tests vantor_clap_format_tests vantor_lv2_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
(cd build-tsan && ctest --output-on-failure --timeout 900 -L 'hosts-juce|unit-editor|unit-clap|unit-lv2')

# A minute of fuzzing for each target, then the app soaked for two minutes.
bash scripts/fuzz.sh 60
bash scripts/soak.sh 2
