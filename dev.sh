#!/usr/bin/env bash
# Sets up, builds, runs and tests Soulrope on Debian 12.
#   ./dev.sh run [game options]   install what is missing, build, play the game in a window
#   ./dev.sh test                 install what is missing, build, run every test,
#                                 then again under AddressSanitizer + UBSan, fuzz the
#                                 scene loader, the store and the replay reader briefly, then build the
#                                 browser version and test it in Chromium; a compiler
#                                 warning fails every one of these builds
#   ./dev.sh bench                build, then print the table of engine costs (over Box2D
#                                 alone, at three town sizes), allocations, headless speed
#                                 and first frame; ./build/soulrope_bench --micro for the rest
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ libbox2d-dev nlohmann-json3-dev libsqlite3-dev libgtest-dev libbenchmark-dev
          libsdl2-dev libgles-dev libstb-dev fonts-dejavu-core libgl1-mesa-dri xvfb xauth locales
          strace clang libclang-rt-14-dev)
JOBS=$(nproc 2>/dev/null || echo 2)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "dev.sh: installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The test command says how long each stage took, so a slow one shows in CI's log.
stage() { echo "dev.sh: $1 (${SECONDS} s so far)"; }

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
  run)
    install_missing
    build build -DCMAKE_BUILD_TYPE=Release -DSOULROPE_WERROR=OFF
    exec ./build/soulrope "$@"
    ;;
  test)
    install_missing
    # Unity builds: a quarter less compile time on two cores, where CI runs.
    build build -DCMAKE_BUILD_TYPE=Release -DSOULROPE_WERROR=ON -DCMAKE_UNITY_BUILD=ON
    stage "native build done"
    (cd build && ctest --output-on-failure -j "$JOBS")
    stage "native tests done"
    # Not position-independent: each of the ~700 test processes then starts without relocating
    # the instrumented binary's data, a third of its start-up under ASan.
    build build-sanitize -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1 -fno-pie" \
      -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DSOULROPE_SANITIZE=ON -DSOULROPE_BENCH=OFF -DSOULROPE_WERROR=ON \
      -DCMAKE_UNITY_BUILD=ON
    stage "sanitizer build done"
    # intercept_tls_get_addr=0: GCC 12's runtime takes a malloc'd thread-local block of a
    # loaded library (the GL driver's) that happens to start 16 bytes into a page for an
    # old glibc header, and the leak check at exit then dies on a wild read.
    (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
      LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$JOBS")
    stage "sanitizer tests done"
    # The fuzz targets side by side from their seeds (tools/fuzz.sh long for a real run).
    tools/fuzz.sh brief 10
    stage "fuzzing done"
    # The browser build, on a phone-sized page in Debian's Chromium.
    SOULROPE_WERROR=ON ./web/build.sh
    stage "browser build done"
    PACKAGES=(chromium)
    command -v npm >/dev/null || PACKAGES+=(npm)
    install_missing
    (cd web/test && npm ci --no-audit --no-fund --loglevel=error)
    node web/test/run.js web/dist web/build
    stage "browser checks done"
    ;;
  bench)
    PACKAGES+=(python3)
    install_missing
    build build -DCMAKE_BUILD_TYPE=Release -DSOULROPE_WERROR=OFF
    # The default town enlarged for 1,000 and 10,000 humans.
    mkdir -p build/towns
    for n in 1000 10000; do python3 tools/make_town.py --humans "$n" "build/towns/town-$n.json" >/dev/null; done
    exec ./build/soulrope_bench --town 1000=build/towns/town-1000.json --town 10000=build/towns/town-10000.json "$@"
    ;;
  *)
    echo "usage: ./dev.sh run [game options] | test | bench" >&2
    exit 2
    ;;
esac
