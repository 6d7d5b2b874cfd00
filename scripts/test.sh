#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs
# the whole test suite: the release build first, then the unit tests again
# under ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

bash scripts/build.sh build Release
(cd build && ctest --output-on-failure --timeout 600)

bash scripts/build.sh build-asan RelWithDebInfo -DVANTOR_SANITIZE=ON -DVANTOR_BUILD_BENCHMARKS=OFF -- vantor_tests vantor_realtime_tests vantor_editor_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --timeout 900 -L unit)
