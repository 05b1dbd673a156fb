#!/bin/sh
# Two hours of game time in the shipped town, headless, with the reaper looping
# through area 0 and the soul house so that it keeps catching and delivering.
# Fails (non-zero exit) unless it caught more than 100 humans and every
# population group ends at the count assets/town.json gives it, with one new
# human placed per removed one. The summary does not report where humans
# stand, so staying inside the patrol squares is not checked here.
#
#   tools/soak.sh [BINARY] [SEED] [SECONDS]
#   defaults: build/soulrope, 1, 7200
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/soulrope}
seed=${2:-1}
seconds=${3:-7200}
town=$here/assets/town.json

if [ ! -x "$bin" ]; then
  echo "soak: no game at $bin (build it first, or pass its path)" >&2
  exit 2
fi

# One loop (15 s): from the south-west corner of area 0 north-east along the
# diagonal, through the soul house and the first patrol area, and back into
# the corner. Nothing stands on that diagonal, and the way back is long
# enough to reach the corner even when a level-up pause (4 s) falls into it,
# so the walls take up any drift and every loop starts alike. Sliding along a
# wall is avoided: it could snag on a gate's edge or slip through an open gate.
loop="0.7071,0.7071@0 -0.7071,-0.7071@5"
looplen=15
# From the start point, straight into the corner first.
args="--stick -0.7071,-0.7071@0"
t=6
while [ "$t" -lt "$seconds" ]; do
  for leg in $loop; do
    dir=${leg%@*}
    at=$((t + ${leg#*@}))
    args="$args --stick $dir@$at"
  done
  t=$((t + looplen))
done

started=$(date +%s)
# shellcheck disable=SC2086  # the stick path is meant to split into words
if ! summary=$("$bin" --headless --seconds "$seconds" --memory-prefs --seed "$seed" $args); then
  echo "soak: $bin failed" >&2
  exit 1
fi
ended=$(date +%s)

SUMMARY=$summary TOWN=$town WALL=$((ended - started)) python3 - <<'EOF'
import json, os, sys

s = json.loads(os.environ["SUMMARY"])
town = json.load(open(os.environ["TOWN"]))
counts = None
for o in town["objects"]:
    for c in o.get("components", []):
        if c["type"] == "LevelManager":
            counts = {k[len("level"):]: v for k, v in c.items()
                      if k.startswith("level") and k[len("level"):].isdigit()}
problems = []
if counts is None:
    problems.append("no LevelManager in the town file")
else:
    groups = s.get("groups", {})
    for name, count in sorted(counts.items()):
        if groups.get(name) != max(count, 0):
            problems.append("group %s holds %s humans, its count is %d" % (name, groups.get(name), count))
    expected_placed = sum(max(c, 0) for c in counts.values()) + s.get("humansRemoved", 0)
    if s.get("humansPlaced") != expected_placed:
        problems.append("placed %s humans, expected %d (start plus one per removal)"
                        % (s.get("humansPlaced"), expected_placed))
if s.get("catches", 0) <= 100:
    problems.append("only %s catches" % s.get("catches"))
if s.get("humansOutsideSquare", -1) != 0:
    problems.append("%s humans stand outside their patrol square" % s.get("humansOutsideSquare"))
print("soak: seed %s, %s s of game time in %s s: %s catches, %s removed, level %s, %s gates open, currency %s"
      % (s.get("seed"), s.get("time"), os.environ["WALL"], s.get("catches"), s.get("humansRemoved"),
         s.get("level"), s.get("gatesOpen"), s.get("currency")))
sys.stdout.flush()
for p in problems:
    print("soak: FAIL: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
