#!/usr/bin/env bash
# Every symbol of the plug-in libraries resolves against the system's libraries.
# Debian's JUCE leaves out its bundled codecs, so a missing link shows up here
# as an undefined symbol long before a host fails to load the plug-in.
#   tests/hosts/check-libraries.sh LIBRARY...
set -euo pipefail

status=0
for library in "$@"; do
  report=$(ldd -r "$library" 2>&1)
  problems=$(grep -E 'undefined symbol|not found' <<<"$report" || true)
  if [ -n "$problems" ]; then
    echo "FAIL: $library"
    echo "$problems"
    status=1
  else
    echo "ok: $library resolves ($(grep -c '=>' <<<"$report") libraries)"
  fi
done
exit $status
