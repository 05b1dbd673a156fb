#!/usr/bin/env bash
# Writes the README's screenshots into docs/ from seeded runs: a new player's
# first seconds with the drag hint, a catch with ropes and bars, a delivery
# with its floating number, the level-up banner, the upgrade menu with its
# values, and a phone held sideways. Needs a build (./dev.sh run or test)
# first; draws offscreen, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${SOULROPE_BIN:-build/soulrope}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
mkdir -p docs
# Fresh settings each run (--memory-prefs), so the first-time hint shows.
"$bin" --memory-prefs --seed 2 --screenshot docs/start.png --at 1.5 >/dev/null
# Late in a seeded autoplay run the reaper holds four ropes at once.
"$bin" --memory-prefs --seed 2 --autoplay --screenshot docs/catching.png --at 842 >/dev/null
# With no ads to take, the bot's first delivery comes at 11.9 s and its first level at 32.7 s.
"$bin" --memory-prefs --seed 2 --autoplay --ads fill=0 --screenshot docs/delivery.png --at 12.3 \
  --screenshot docs/levelup.png --at 33.3 >/dev/null
"$bin" --memory-prefs --seed 2 --keys c@0.5 --stick 0.3,1 --click UI/Screens/HUD/UpgradeButton@2 \
  --click UI/Screens/UpgradeMenu/Panel/Capacity/Buy@2.5 --screenshot docs/menu.png --at 3 >/dev/null
"$bin" --memory-prefs --seed 3 --autoplay --size 844x390 --screenshot docs/landscape.png --at 45 >/dev/null
ls -l docs/*.png
