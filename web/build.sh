#!/usr/bin/env bash
# Builds the game for the browser into web/dist/:
#   web/build.sh          build
#   web/build.sh serve    build, then serve it on http://127.0.0.1:8080
#   web/build.sh serve --lan   ... on every network address, to open it on a phone
# The toolchain and the web builds of SDL2 and Box2D come from web/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
B=web/build
DIST=web/dist
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

[ "${SOULROPE_SKIP_DEPS:-}" = 1 ] || ./web/deps.sh
# emcc runs acorn under node, from Debian's node modules.
NODE_PATH=$(dirname "$(dirname "$(dpkg -L node-acorn | grep -m1 '/acorn/package.json$')")")
export NODE_PATH

# Native helpers: the font atlas, the embedded files and the icons are made at build time.
# Each runs once on small inputs: built side by side, at -O1 (-O2 took twice
# as long to build for the same output).
mkdir -p "$B/tools" "$B/app/gen" "$B/headers" "$DIST"
tool_pids=()
for tool in bake_font embed make_icon scene_hash json_tree; do
  case $tool in
    bake_font) srcs="tools/bake_font.cpp view/TextAtlas.cpp engine/Files.cpp" ;;
    embed) srcs="tools/embed.cpp" ;;
    make_icon) srcs="tools/make_icon.cpp -lz" ;;
    scene_hash) srcs="tools/scene_hash.cpp app/SceneHash.cpp engine/JsonTree.cpp engine/Files.cpp" ;;
    json_tree) srcs="tools/json_tree.cpp engine/JsonTree.cpp engine/Files.cpp" ;;
  esac
  # shellcheck disable=SC2086
  g++ -std=c++20 -O1 -I. -I/usr/include/stb $srcs -o "$B/tools/$tool" &
  tool_pids+=($!)
done
for pid in "${tool_pids[@]}"; do wait "$pid"; done
"$B/tools/bake_font" "$FONT" "$B/app/gen/font.atlas"
# The town ships without the whitespace it is written with.
node -e 'const fs=require("fs");fs.writeFileSync(process.argv[2],JSON.stringify(JSON.parse(fs.readFileSync(process.argv[1],"utf8"))))' \
  assets/town.json "$B/app/gen/town.json"
# Its fingerprint, for the replays' header, so that the page need not work it out.
"$B/tools/scene_hash" "$B/app/gen/town.json" >"$B/app/gen/town.json.hash"
# The town and the settings read into trees here rather than on the phone
# (each checked to read back the same): the page parses no JSON text to start.
"$B/tools/json_tree" "$B/app/gen/town.json" "$B/app/gen/town.tree"
"$B/tools/json_tree" assets/services.json "$B/app/gen/services.tree"
"$B/tools/embed" "$B/app/gen/Embedded.cpp" town.tree="$B/app/gen/town.tree" town.json.hash="$B/app/gen/town.json.hash" \
  services.tree="$B/app/gen/services.tree" font.atlas="$B/app/gen/font.atlas"

# emcc does not search the system include folder: only these headers are visible.
ln -sfn /usr/include/nlohmann "$B/headers/nlohmann"
for h in stb_truetype.h stb_image_write.h; do ln -sfn "/usr/include/stb/$h" "$B/headers/$h"; done

emcmake cmake -S web -B "$B/app" -DCMAKE_BUILD_TYPE=Release -DGEN="$(pwd)/$B/app/gen" \
  -DDEPS="$(pwd)/$B/deps" -DHEADERS="$(pwd)/$B/headers" -DSOULROPE_WERROR="${SOULROPE_WERROR:-OFF}" >/dev/null
cmake --build "$B/app" -j "$JOBS"
# emcc's own pass of binaryen's optimiser stops early: one more pass on the
# linked wasm takes about 23 KB off (the features are the ones emcc uses).
# Passes until nothing more comes off (--converge) cost three times as long and
# came out 0.5 KB larger once gzipped. -Os rather than -Oz: -Oz merges look-alike
# functions into shared ones that take extra arguments; -Os keeps them apart,
# 6 KB larger raw but 0.1 KB smaller gzipped or brotli'd, as quick to start.
# Big functions called from one place stay apart here too (see web/CMakeLists.txt).
wasm-opt -Os --one-caller-inline-max-function-size=50 --mvp-features --enable-mutable-globals "$B/app/soulrope.wasm" -o "$B/app/soulrope.opt.wasm"
# emcc leaves its JavaScript's local names long; Debian's terser shortens them.
cp "$B/app/soulrope.js" "$B/app/soulrope.min.js"
node web/minify.js "$B/app/soulrope.min.js"

# A fresh folder, so nothing of an earlier build is served with this one.
rm -rf "$DIST"
mkdir -p "$DIST"
# The code and the icons get names from their contents: browsers keep such
# files for a year, and a page never meets a script and a wasm from different
# builds. The page and the manifest keep their names and are revalidated.
hash12() { sha256sum "$1" | cut -c1-12; }
"$B/tools/make_icon" 192 "$B/icon-192.png"
"$B/tools/make_icon" 512 "$B/icon-512.png"
js=soulrope.$(hash12 "$B/app/soulrope.min.js").js
wasm=soulrope.$(hash12 "$B/app/soulrope.opt.wasm").wasm
icon192=icon-192.$(hash12 "$B/icon-192.png").png
icon512=icon-512.$(hash12 "$B/icon-512.png").png
cp "$B/app/soulrope.min.js" "$DIST/$js"
cp "$B/app/soulrope.opt.wasm" "$DIST/$wasm"
cp "$B/icon-192.png" "$DIST/$icon192"
cp "$B/icon-512.png" "$DIST/$icon512"
sed -e "s/__SOULROPE_JS__/$js/g" -e "s/__SOULROPE_WASM__/$wasm/g" \
    -e "s/__SOULROPE_WASM_BYTES__/$(stat -c %s "$DIST/$wasm")/g" -e "s/icon-192\.png/$icon192/g" \
    web/index.html >"$DIST/index.html"
node web/minify.js "$DIST/index.html"
sed -e "s/icon-192\.png/$icon192/g" -e "s/icon-512\.png/$icon512/g" web/manifest.webmanifest >"$DIST/manifest.webmanifest"
# The service worker keeps what the page loads, each file checked against its hash.
node web/stamp.js "$DIST" index.html "$js" "$wasm" manifest.webmanifest "$icon192" >/dev/null
node web/minify.js "$DIST/sw.js"

# A compressed copy beside each file, kept where it is smaller; web/serve.js
# (or a static host, see the README) sends the best one the browser accepts.
brotli_cmd=$(command -v brotli || true)
[ -n "$brotli_cmd" ] || echo "build.sh: no brotli command (apt-get install brotli): gzip copies only" >&2
for f in "$DIST"/*; do
  gzip -9 -n -c "$f" >"$f.gz"
  [ "$(stat -c %s "$f.gz")" -lt "$(stat -c %s "$f")" ] || rm "$f.gz"
  if [ -n "$brotli_cmd" ]; then
    "$brotli_cmd" -q 11 -f -o "$f.br" "$f"
    touch "$f.br"  # brotli gives the copy its file's time, to the second: it would look older
    [ "$(stat -c %s "$f.br")" -lt "$(stat -c %s "$f")" ] || rm "$f.br"
  fi
done

echo "web/dist: raw, gzip and brotli bytes"
total_raw=0 total_gz=0 total_br=0
for f in "$DIST"/*; do
  case $f in *.gz | *.br) continue ;; esac
  raw=$(stat -c %s "$f")
  gz=$raw br=$raw
  [ -f "$f.gz" ] && gz=$(stat -c %s "$f.gz")
  [ -f "$f.br" ] && br=$(stat -c %s "$f.br")
  total_raw=$((total_raw + raw)) total_gz=$((total_gz + gz)) total_br=$((total_br + br))
  printf '  %-30s %9d %9d %9d\n' "$(basename "$f")" "$raw" "$gz" "$br"
done
printf '  %-30s %9d %9d %9d\n' "everything" "$total_raw" "$total_gz" "$total_br"

if [ "${1:-}" = "serve" ]; then
  shift
  exec node web/serve.js "$DIST" "$@"
fi
