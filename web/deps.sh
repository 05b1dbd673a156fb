#!/usr/bin/env bash
# Builds the WebAssembly version of Box2D that the web build links against.
#
# Debian's emscripten has a frozen cache, so its ports cannot be used; the library is built
# here from Debian's own source package instead, so nothing comes from outside Debian's
# archive. The page needs no SDL: its window and sound come straight from the browser.
# Safe to run again: finished steps are skipped.
#
#   web/deps.sh               install what is missing, fetch the source, build the library
#   JOBS=2 web/deps.sh        build with fewer parallel jobs (default: all cores)
#
# Leaves headers and the static library in web/build/deps/{include,lib}.
set -euo pipefail

WEB=$(cd "$(dirname "$0")" && pwd)
BUILD=$WEB/build
SRC=$BUILD/src
PREFIX=$BUILD/deps
LOGS=$BUILD/logs
APTDIR=$BUILD/apt
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

PACKAGES=(emscripten nodejs node-acorn node-terser cmake make dpkg-dev patch xz-utils brotli g++ zlib1g-dev)

BOX2D_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF
)

SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
say() { echo "deps.sh: $*"; }

# Runs a command with its output in $LOGS/NAME.log; shows the end of the log if it fails.
logged() {
  local name=$1
  shift
  mkdir -p "$LOGS"
  if ! "$@" >"$LOGS/$name.log" 2>&1; then
    tail -n 40 "$LOGS/$name.log" >&2
    say "$name failed; full log in $LOGS/$name.log" >&2
    exit 1
  fi
}

install_missing() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  "${SUDO[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# emcc runs acorn under node and fails at -O1 and above unless node can find Debian's copy.
export_node_path() {
  local pkg
  pkg=$(dpkg -L node-acorn | grep '/acorn/package.json$') || {
    say "node-acorn has no acorn/package.json" >&2
    exit 1
  }
  pkg=${pkg%%$'\n'*}
  NODE_PATH=$(dirname "$(dirname "$pkg")")
  export NODE_PATH
}

# Prints "URI SUITE SIGNED-BY" for each Debian archive entry of the system's apt sources
# (one-line .list files and deb822 .sources files) whose suite belongs to this release.
debian_entries() {
  local codename=$1 f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      /^[[:space:]]*deb(-src)?[[:space:]]/ {
        sub(/#.*/, ""); signed = "-"; n = 0; opts = 0
        for (i = 2; i <= NF; i++) {
          if ($i ~ /^\[/) { opts = 1 }
          if (opts) {
            w = $i; gsub(/[][]/, "", w)
            if (w ~ /^signed-by=/) { signed = substr(w, 11) }
            if ($i ~ /\]$/) { opts = 0 }
            continue
          }
          word[++n] = $i
        }
        main = 0
        for (i = 3; i <= n; i++) if (word[i] == "main") main = 1
        if (main) print word[1], word[2], signed
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)|deb-src/ && enabled !~ /^[Nn]o/ && comps ~ /(^| )main( |$)/) {
          nu = split(uris, u, " "); ns = split(suites, s, " ")
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j], signed
        }
        types = uris = suites = comps = enabled = key = ""; signed = "-"
      }
      BEGIN { signed = "-" }
      /^#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]/ { next }   # continuation line, only an inline key uses them
      {
        key = tolower(substr($0, 1, index($0, ":") - 1))
        val = substr($0, index($0, ":") + 1); gsub(/^[[:space:]]+|[[:space:]]+$/, "", val)
        if (key == "types") types = val
        else if (key == "uris") uris = val
        else if (key == "suites") suites = val
        else if (key == "components") comps = val
        else if (key == "enabled") enabled = val
        else if (key == "signed-by" && val ~ /^\//) signed = val
      }
      END { flush() }' "$f"
  done | awk -v c="$codename" '$2 == c || $2 == c "-updates" || $2 == c "-security" || $2 == c "/updates"' \
       | sort -u
}

# Newest .dsc of a source package in $SRC, or nothing.
newest_dsc() {
  find "$SRC" -maxdepth 1 -name "$1_*.dsc" | sort -V | tail -n 1
}

fetch_sources() {
  mkdir -p "$SRC"
  if [ -n "$(newest_dsc box2d)" ]; then
    say "source already downloaded"
  else
    local codename
    # shellcheck disable=SC1091
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    mkdir -p "$APTDIR/sources.list.d" "$APTDIR/lists/partial" "$APTDIR/cache/archives/partial"
    debian_entries "$codename" | while read -r uri suite signed; do
      if [ "$signed" = "-" ]; then
        echo "deb-src $uri $suite main"
      else
        echo "deb-src [signed-by=$signed] $uri $suite main"
      fi
    done >"$APTDIR/sources.list.d/debian-src.list"
    if [ ! -s "$APTDIR/sources.list.d/debian-src.list" ]; then
      say "no Debian $codename entry found in /etc/apt/sources.list*" >&2
      exit 1
    fi
    say "source entries: $(tr '\n' ';' <"$APTDIR/sources.list.d/debian-src.list")"
    # A private apt setup: the system's sources, lists and caches stay as they are.
    local apt=(apt-get -q
      -o Dir::Etc::SourceList=/dev/null
      -o Dir::Etc::SourceParts="$APTDIR/sources.list.d"
      -o Dir::State::Lists="$APTDIR/lists"
      -o Dir::Cache="$APTDIR/cache")
    # As root apt downloads as the _apt user, who cannot write to this tree.
    [ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)
    logged apt-update "${apt[@]}" update
    (cd "$SRC" && logged apt-source "${apt[@]}" source --download-only box2d)
    rm -rf "$APTDIR/lists" "$APTDIR/cache"   # the downloads stay in $SRC; the indexes are not needed
  fi
  local pkg dsc dir
  for pkg in box2d; do
    dsc=$(newest_dsc "$pkg")
    dir=$SRC/$(basename "$dsc" .dsc)
    [ -d "$dir" ] && continue
    rm -rf "$dir.tmp"
    # dpkg-source cannot check the signature without Debian's keyrings; apt already checked
    # every file's hash against the signed archive index.
    logged "extract-$pkg" dpkg-source -x "$dsc" "$dir.tmp"
    mv "$dir.tmp" "$dir"
  done
}

source_dir() {
  local dsc
  dsc=$(newest_dsc "$1")
  echo "$SRC/$(basename "$dsc" .dsc)"
}

# Configure with emcmake, build and install with emmake; skipped when the stamp says this
# source and these options are already installed.
build_lib() {  # build_lib NAME SOURCE-DIR OUTPUT-LIB [cmake options...]
  local name=$1 src=$2 lib=$3
  shift 3
  local stamp=$PREFIX/.stamp-$name want
  want="$(basename "$src") $*"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$PREFIX/lib/$lib" ]; then
    say "$name already built"
    return 0
  fi
  local dir=$BUILD/$name t
  rm -rf "$dir" "$stamp"
  t=$(now)
  logged "$name-configure" emcmake cmake -S "$src" -B "$dir" -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@"
  say "$name configure: $(since "$t")"
  t=$(now)
  logged "$name-build" emmake make -C "$dir" -j"$JOBS"
  say "$name build (-j$JOBS): $(since "$t")"
  logged "$name-install" emmake make -C "$dir" install
  echo "$want" >"$stamp"
}

start=$(now)
install_missing
export_node_path
say "NODE_PATH=$NODE_PATH"
t=$(now)
fetch_sources
say "sources: $(since "$t")"
if [ $# -gt 0 ]; then
  echo "usage: web/deps.sh" >&2
  exit 2
fi

build_lib box2d "$(source_dir box2d)" libbox2d.a "${BOX2D_OPTIONS[@]}"
say "total: $(since "$start")"
say "compile with: -I$PREFIX/include; link with: -L$PREFIX/lib -lbox2d"
