#!/usr/bin/env bash
# Installs what is missing, builds the standalone app and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build Release -- Vantor_Standalone

app=build/Vantor_artefacts/Release/Standalone/Vantor
if [ -z "${DISPLAY:-}" ]; then
  echo "run-app: no DISPLAY set, starting Vantor on a virtual X server (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
exec "$app" "$@"
