#!/usr/bin/env bash
# Renders the editor without a display into docs/editor.png, the README's screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build Release -- vantor-screenshot
build/tools/vantor-screenshot docs/editor.png
