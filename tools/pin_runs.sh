#!/usr/bin/env bash
# Writes the summaries of the seeded autoplay runs that tests/PinnedRunTest.cpp
# holds the game to (everything but memory use). Run it after a change to the
# rules, or to the town, that is meant to change how a game goes, and commit
# the files with that change:  tools/pin_runs.sh [path of the soulrope binary]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/soulrope}
for seed in 1 2; do
  out=tests/pinned/autoplay-120s-seed$seed.json
  "$bin" --headless --autoplay --seconds 120 --seed "$seed" --memory-prefs |
    python3 -c 'import json, sys; j = json.load(sys.stdin); j.pop("memory", None); print(json.dumps(j, indent=1, sort_keys=True))' >"$out"
  echo "wrote $out"
done
