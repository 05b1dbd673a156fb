#!/usr/bin/env bash
# Builds the game for the browser into web/dist/:
#   web/build.sh          build
#   web/build.sh serve    build, then serve it on http://127.0.0.1:8080
#   web/build.sh serve --lan   ... on every network address, to open it on a phone
# The toolchain and the web builds of SDL2 and Box2D come from web/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)
B=web/build
DIST=web/dist
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

[ "${SOULROPE_SKIP_DEPS:-}" = 1 ] || ./web/deps.sh
# emcc runs acorn under node, from Debian's node modules.
NODE_PATH=$(dirname "$(dirname "$(dpkg -L node-acorn | grep -m1 '/acorn/package.json$')")")
export NODE_PATH

# Native helpers: the font atlas, the embedded files and the icons are made at build time.
mkdir -p "$B/tools" "$B/app/gen" "$B/headers" "$DIST"
for tool in bake_font embed make_icon; do
  case $tool in
    bake_font) srcs="tools/bake_font.cpp view/TextAtlas.cpp" ;;
    embed) srcs="tools/embed.cpp" ;;
    make_icon) srcs="tools/make_icon.cpp view/Png.cpp" ;;
  esac
  # shellcheck disable=SC2086
  g++ -std=c++20 -O2 -I. -I/usr/include/stb $srcs -o "$B/tools/$tool"
done
"$B/tools/bake_font" "$FONT" "$B/app/gen/font.atlas"
# The town ships without the whitespace it is written with.
node -e 'const fs=require("fs");fs.writeFileSync(process.argv[2],JSON.stringify(JSON.parse(fs.readFileSync(process.argv[1],"utf8"))))' \
  assets/town.json "$B/app/gen/town.json"
"$B/tools/embed" "$B/app/gen/Embedded.cpp" town.json="$B/app/gen/town.json" services.json=assets/services.json \
  font.atlas="$B/app/gen/font.atlas"

# emcc does not search the system include folder: only these headers are visible.
ln -sfn /usr/include/nlohmann "$B/headers/nlohmann"
for h in stb_truetype.h stb_image_write.h; do ln -sfn "/usr/include/stb/$h" "$B/headers/$h"; done

emcmake cmake -S web -B "$B/app" -DCMAKE_BUILD_TYPE=Release -DGEN="$(pwd)/$B/app/gen" \
  -DDEPS="$(pwd)/$B/deps" -DHEADERS="$(pwd)/$B/headers" -DSOULROPE_WERROR="${SOULROPE_WERROR:-OFF}" >/dev/null
cmake --build "$B/app" -j "$JOBS"

cp "$B/app/soulrope.js" "$B/app/soulrope.wasm" web/index.html web/manifest.webmanifest "$DIST/"
stamp=$(cat "$DIST/soulrope.wasm" "$DIST/soulrope.js" web/index.html | sha256sum | cut -c1-12)
sed "s/__BUILD__/soulrope-$stamp/" web/sw.js >"$DIST/sw.js"
"$B/tools/make_icon" 192 "$DIST/icon-192.png"
"$B/tools/make_icon" 512 "$DIST/icon-512.png"

echo "web/dist, raw and gzipped:"
total=0
for f in "$DIST"/*; do
  raw=$(stat -c %s "$f")
  gz=$(gzip -9 -c "$f" | wc -c)
  total=$((total + gz))
  printf '  %-24s %9d %9d\n' "$(basename "$f")" "$raw" "$gz"
done
printf '  %-24s %9s %9d\n' "everything" "" "$total"

if [ "${1:-}" = "serve" ]; then
  shift
  exec node web/serve.js "$DIST" "$@"
fi
