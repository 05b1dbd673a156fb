#!/usr/bin/env bash
# Brings the recorded sessions in tests/replays up to date after a meant change
# of the rules or the town: each file is played again under the current build
# and scene, with its inputs unchanged, and written anew with the state
# checksums and summary this build gives. Review the differences it prints.
#   tools/rerecord-replays.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build}/soulrope
[ -x "$bin" ] || { echo "rerecord-replays: build the game first ($bin is missing)" >&2; exit 1; }
for f in tests/replays/*.replay; do
  echo "== $f"
  # Exit status 1 is what a changed rule gives; anything else is a real failure.
  status=0
  "$bin" --headless --replay "$f" --replay-anyway --record "$f.new" >/dev/null || status=$?
  if [ "$status" -gt 1 ]; then
    rm -f "$f.new" "$f.new.part"
    echo "rerecord-replays: $f could not be played (exit $status)" >&2
    exit 1
  fi
  mv "$f.new" "$f"
done
echo "rerecord-replays: done; tests/replays now match this build"
