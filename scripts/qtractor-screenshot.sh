#!/usr/bin/env bash
# Runs the Qtractor session test and keeps its picture of the CLAP's editor in
# Qtractor's window as docs/clap-in-qtractor.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
bash scripts/build.sh build Release -DVANTOR_BUILD_TESTS=ON -- Vantor_CLAP vantor-render vantor_alsa_sequencer_stub
bash tests/hosts/qtractor-session-test.sh "$(command -v qtractor)" build/clap/Vantor.clap build/tools/vantor-render \
  build/tests/hosts/libvantor_alsa_sequencer_stub.so docs/clap-in-qtractor.png
