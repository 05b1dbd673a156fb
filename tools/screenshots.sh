#!/usr/bin/env bash
# Writes the README's screenshots into docs/: the start, a catch with ropes and
# bars, and the upgrade menu. Needs a build (./dev.sh run or test) first; draws
# offscreen, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${SOULROPE_BIN:-build/soulrope}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
mkdir -p docs
"$bin" --memory-prefs --seed 2 --screenshot docs/start.png --at 1.5 >/dev/null
# Late in a seeded autoplay run the reaper holds four ropes at once.
"$bin" --memory-prefs --seed 2 --autoplay --screenshot docs/catching.png --at 844 >/dev/null
"$bin" --memory-prefs --seed 2 --keys c@0.5 --stick 0.3,1 --click UI/Screens/HUD/UpgradeButton@2 \
  --click UI/Screens/UpgradeMenu/Panel/Capacity/Buy@2.5 --screenshot docs/menu.png --at 3 >/dev/null
ls -l docs/*.png
