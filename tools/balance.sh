#!/usr/bin/env bash
# Lets the autoplay bot play the town for a few seeds and checks the pace of
# the progression against its targets: one row per seed, then the medians.
# Exits 1 when a median misses a target, 2 when a run fails.
#
#   tools/balance.sh                 five seeds of 1200 s with build/soulrope
#   SOULROPE_BIN=... SEEDS="1 2 3" RUN_SECONDS=600 JOBS=2 tools/balance.sh
#
# Runs go in parallel, at most one per core (JOBS), so that each run's wall
# time is its own and not its neighbours'. Needs only bash, sed, sort and awk.
set -u

cd "$(dirname "$0")/.." || exit 2
BIN=${SOULROPE_BIN:-build/soulrope}
SEEDS=${SEEDS:-"1 2 3 4 5"}
RUN_SECONDS=${RUN_SECONDS:-1200}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
GATES=4
MISSING=1e18  # a milestone never reached sorts after every time

if [ ! -x "$BIN" ]; then
  echo "balance: $BIN not found; build it first (cmake --build build)" >&2
  exit 2
fi

tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT

now() {
  if [ -n "${EPOCHREALTIME:-}" ]; then echo "${EPOCHREALTIME/,/.}"; else date +%s.%N; fi
}

run_one() {
  local s=$1 t0 t1
  t0=$(now)
  "$BIN" --headless --autoplay --seconds "$RUN_SECONDS" --memory-prefs --seed "$s" >"$tmp/$s.json" 2>"$tmp/$s.err"
  echo $? >"$tmp/$s.rc"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", b - a }' >"$tmp/$s.wall"
}

running=0
for s in $SEEDS; do
  run_one "$s" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

# The summary is one line of compact JSON; these pick values out of it.
flat_object() { sed -n "s/.*\"$1\":{\([^{}]*\)}.*/\1/p"; }
array() { sed -n "s/.*\"$1\":\[\([^]]*\)\].*/\1/p"; }
number() { sed -n "s/.*\"$1\":\(-\{0,1\}[0-9][0-9.eE+-]*\).*/\1/p"; }

COLUMNS_=(catch deliver L1 L2 L3 L4 G1 G2 G3 G4 cap mov rad cspd rope dead peakMB wall)
declare -A col   # col[name,seed]
failed=0
for s in $SEEDS; do
  json=$(cat "$tmp/$s.json")
  rc=$(cat "$tmp/$s.rc")
  if [ "$rc" != 0 ] || [ -z "$(flat_object milestones <<<"$json")" ]; then
    echo "balance: seed $s failed (exit $rc): $(head -c 300 "$tmp/$s.err")" >&2
    failed=1
    continue
  fi
  m=$(flat_object milestones <<<"$json")
  u=$(flat_object upgrades <<<"$json")
  col[catch,$s]=$(number firstCatch <<<"$m")
  col[deliver,$s]=$(number firstDelivery <<<"$m")
  IFS=, read -r -a levels <<<"$(array levels <<<"$m")"
  IFS=, read -r -a gates <<<"$(array gates <<<"$m")"
  for i in $(seq 1 $GATES); do
    col[L$i,$s]=${levels[$((i - 1))]:-}
    col[G$i,$s]=${gates[$((i - 1))]:-}
  done
  col[cap,$s]=$(number capacity <<<"$u")
  col[mov,$s]=$(number movement <<<"$u")
  col[rad,$s]=$(number radius <<<"$u")
  col[cspd,$s]=$(number catchingSpeed <<<"$u")
  col[rope,$s]=$(number rope <<<"$u")
  col[dead,$s]=$(number maxDeadTime <<<"$json")
  peak=$(number peakKB <<<"$(flat_object memory <<<"$json")")
  col[peakMB,$s]=$(awk -v k="${peak:--1}" 'BEGIN { if (k >= 0) printf "%.1f", k / 1024 }')
  col[wall,$s]=$(cat "$tmp/$s.wall")
done

cell() { # a value as the table shows it
  if [ -z "$1" ]; then printf '%8s' -; else awk -v v="$1" 'BEGIN { f = (v == int(v) && v < 1000) ? "%8d" : "%8.1f"; printf f, v }'; fi
}

header() {
  printf '%-7s' "$1"
  for c in "${COLUMNS_[@]}"; do printf '%8s' "$c"; done
  echo
}
header seed
for s in $SEEDS; do
  printf '%-7s' "$s"
  for c in "${COLUMNS_[@]}"; do cell "${col[$c,$s]:-}"; done
  echo
done

# The middle value over the seeds (the mean of the two middle ones for an
# even count); a missing value counts as never.
declare -A med
for c in "${COLUMNS_[@]}"; do
  values=()
  for s in $SEEDS; do
    v=${col[$c,$s]:-}
    values+=("${v:-$MISSING}")
  done
  med[$c]=$(printf '%s\n' "${values[@]}" | sort -g | awk -v never="$MISSING" '{ v[NR] = $1 } END {
    a = v[int((NR + 1) / 2)]; b = v[int(NR / 2) + 1]
    if (a + 0 >= never + 0 || b + 0 >= never + 0) print "never"; else printf "%.4f\n", (a + b) / 2 }')
done
printf '%-7s' median
for c in "${COLUMNS_[@]}"; do
  v=${med[$c]}
  [ "$v" = never ] && v=""
  cell "$v"
done
echo
echo "(times in seconds of game time; upgrades are track levels; wall is seconds per run)"
echo

missed=0
# check NAME COLUMN OP LIMIT
check() {
  local v=${med[$2]} ok
  ok=$(awk -v v="$v" -v l="$4" -v op="$3" 'BEGIN {
    r = (v == "never") ? 0 : (op == "<=") ? v <= l : (op == "<") ? v < l : (op == ">") ? v > l : 0
    print r ? "ok" : "MISSED" }')
  [ "$v" = never ] || v=$(awk -v v="$v" 'BEGIN { printf "%.1f", v }')
  printf '%-40s median %8s  %s\n' "$1 $3 $4" "$v" "$ok"
  [ "$ok" = ok ] || missed=1
}
check "first catch (s)" catch "<=" 5
check "first delivery (s)" deliver "<=" 30
check "level 1 (s)" L1 "<=" 90
check "all $GATES gates open (s)" G$GATES "<=" "$RUN_SECONDS"
for t in cap mov rad cspd rope; do check "upgrade level, $t" $t ">" 5; done
check "longest time without humans (s)" dead "<=" 10
check "peak memory (MB)" peakMB "<" 64
check "wall time per run (s)" wall "<" 10

if [ "$failed" != 0 ]; then exit 2; fi
exit "$missed"
