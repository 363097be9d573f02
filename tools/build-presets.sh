#!/usr/bin/env bash
# Configures and builds each named preset; a build that is up to date costs
# a fraction of a second. Usage: bash tools/build-presets.sh PRESET...
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
