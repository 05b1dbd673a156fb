#!/usr/bin/env bash
# Fuzzes the scene loader, the saved-progress store's reader and the replay reader with libFuzzer
# (clang with libclang-rt-14-dev), under AddressSanitizer and UBSan.
#
#   tools/fuzz.sh brief [SECONDS]        build unoptimised (quicker to build), then run every
#                                        target side by side for SECONDS (default 10) from
#                                        the seed corpus; what the test command runs
#   tools/fuzz.sh long [SECONDS] [JOBS] [TARGET...]
#                                        one long run of each target (scene, prefs, replay) in
#                                        turn, JOBS workers each (default 1800 s, all cores
#                                        but one); the corpus grows in build-fuzz/corpus/<target>
# The store target writes a store per input: with TMPDIR on a tmpfs it runs several times faster.
#
# Builds into build-fuzz/ (long, -O1) or build-fuzz-quick/ (brief, -O0). A finding (crash, abort, leak, timeout, memory limit)
# stops the run with a non-zero status and is kept as
# build-fuzz/findings/<target>/crash-* (or timeout-*, oom-*); replay it with
#   build-fuzz/soulrope_fuzz_scene build-fuzz/findings/scene/crash-...
# The seeds (fuzz/corpus/<target>) and dictionaries (fuzz/<target>.dict) are in the project.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-brief}
[ $# -gt 0 ] && shift
cores=$(nproc 2>/dev/null || echo 2)
targets=(scene prefs replay)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
bin=build-fuzz opt=-O1 unity=OFF
# Brief: unoptimised and as a unity build, half the compile time of the long run's.
[ "$mode" = brief ] && bin=build-fuzz-quick opt=-O0 unity=ON
cmake -S . -B "$bin" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$opt" -DCMAKE_UNITY_BUILD=$unity \
  -DSOULROPE_FUZZ=ON -DSOULROPE_TESTS=OFF -DSOULROPE_BENCH=OFF -DSOULROPE_WERROR=ON >/dev/null
cmake --build "$bin" -j "$cores" --target soulrope_fuzz_scene soulrope_fuzz_prefs soulrope_fuzz_replay

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run TARGET CORPUS SECONDS [libFuzzer options...]: prints the inputs it ran.
run() {
  local target=$1 corpus=$2 seconds=$3
  shift 3
  local findings="$PWD/build-fuzz/findings/$target"
  mkdir -p "$findings" "$work/$target"
  local status=0
  # From a folder of its own: fork mode writes its workers' logs where it runs.
  (cd "$work/$target" && "$OLDPWD/$bin/soulrope_fuzz_$target" -dict="$OLDPWD/fuzz/$target.dict" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$corpus") >"$work/$target.log" 2>&1 || status=$?
  local inputs
  # Status lines ("#123456: cov: ...") count the inputs run so far, all workers together; a
  # worker's own log, shown after a finding, counts less: take the largest.
  inputs=$(grep -oE '^#[0-9]+' "$work/$target.log" | tr -d '#' | sort -n | tail -1)
  # Without status lines (a very short run), the final stats still count them.
  [ -n "$inputs" ] || inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -1)
  echo "fuzz $target: ${inputs:-0} inputs in $seconds s"
  if [ "$status" -ne 0 ]; then
    echo "fuzz $target: FOUND A FAULT (exit $status); the input is in $findings" >&2
    grep -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written' "$work/$target.log" | head -20 >&2 || true
    return 1
  fi
}

case "$mode" in
  brief)
    seconds=${1:-10}
    pids=()
    for t in "${targets[@]}"; do
      # A copy: what a brief run finds new is not worth keeping in the project.
      mkdir -p "$work/corpus-$t"
      cp -r "fuzz/corpus/$t/." "$work/corpus-$t/"
      run "$t" "$work/corpus-$t" "$seconds" &
      pids+=($!)
    done
    failed=0
    for p in "${pids[@]}"; do wait "$p" || failed=1; done
    exit "$failed"
    ;;
  long)
    seconds=${1:-1800}
    jobs=${2:-$((cores > 1 ? cores - 1 : 1))}
    [ $# -gt 2 ] && targets=("${@:3}")
    for t in "${targets[@]}"; do
      corpus="$PWD/build-fuzz/corpus/$t"
      mkdir -p "$corpus"
      cp -rn "fuzz/corpus/$t/." "$corpus/"
      run "$t" "$corpus" "$seconds" -fork="$jobs"
    done
    ;;
  *)
    echo "usage: tools/fuzz.sh brief [SECONDS] | long [SECONDS] [JOBS] [TARGET...]" >&2
    exit 2
    ;;
esac
