// Shortens the page's JavaScript for the download (web/build.sh):
//   node web/minify.js FILE...
// A .js file is rewritten whole; in an .html file, each inline <script> is.
// Debian's terser (node-terser) does the work: local names are shortened and
// dead branches dropped, never a top-level name, so the page and the game's
// script still find each other's globals (Module, UTF8ToString, soulrope).
"use strict";
const fs = require("fs");

let terser;
try {
  terser = require("terser");
} catch (e) {
  // Debian's terser finds its own modules through NODE_PATH (web/build.sh sets it).
  console.error("minify.js: node finds no terser: apt-get install node-terser, and NODE_PATH=/usr/share/nodejs");
  process.exit(1);
}

const OPTIONS = { ecma: 2017, compress: { passes: 2 }, mangle: true, format: { comments: false } };

async function shorten(code, where) {
  let r;
  try {
    r = await terser.minify(code, OPTIONS);
  } catch (e) {
    const at = e && e.line ? ` (line ${e.line}, column ${e.col})` : "";
    throw new Error(`${where}: cannot minify: ${e && e.message ? e.message : e}${at}`);
  }
  if (!r || typeof r.code !== "string" || r.code.length === 0) throw new Error(`${where}: the minifier returned nothing`);
  return r.code;
}

async function minifyFile(file) {
  const text = fs.readFileSync(file, "utf8");
  let out;
  if (file.endsWith(".js")) {
    out = await shorten(text, file);
  } else if (file.endsWith(".html")) {
    const parts = [];
    let last = 0, n = 0;
    // Only scripts without attributes: the page's own inline code.
    const re = /<script>([\s\S]*?)<\/script>/g;
    for (let m; (m = re.exec(text));) {
      parts.push(text.slice(last, m.index), "<script>", await shorten(m[1], `${file}, inline script ${++n}`), "</script>");
      last = m.index + m[0].length;
    }
    parts.push(text.slice(last));
    out = parts.join("");
  } else {
    throw new Error(`${file}: neither .js nor .html`);
  }
  fs.writeFileSync(file, out);
  return [text.length, out.length];
}

if (require.main === module) {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error("usage: node web/minify.js FILE...");
    process.exit(2);
  }
  (async () => {
    for (const f of files) await minifyFile(f);
  })().catch((e) => {
    console.error(`minify.js: ${e.message}`);
    process.exit(1);
  });
}
module.exports = { minifyFile };
