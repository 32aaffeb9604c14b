#!/usr/bin/env bash
# Builds both presets and runs every test under Wine: the 32-bit shipping build, then x64; then
# the release command's own tests, which build the shipping release in build/x86 themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
for preset in x86 x64; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
bash tools/release-selftest.sh
