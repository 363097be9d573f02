#!/usr/bin/env bash
# Checks that changing a file the resource script takes in (the icon, the
# sound, the manifest that the build makes from its template) rebuilds the
# Windows executable of PRESET, then rebuilds it.
# Usage: bash tools/check-resource-rebuild.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1

cmake --build --preset "$preset" >/dev/null
status=0
for resource in resources/cap2batch.ico resources/chime.wav \
  "build/$preset/generated/cap2batch.manifest"; do
  touch "$resource"
  # A dry run lists what the build would do.
  plan=$(cmake --build --preset "$preset" -- -n)
  if grep -q "Linking CXX executable cap2batch.exe" <<<"$plan"; then
    echo "ok: changing $resource rebuilds cap2batch.exe"
  else
    echo "FAILED: changing $resource leaves cap2batch.exe as it is"
    status=1
  fi
  cmake --build --preset "$preset" >/dev/null
done
exit $status
