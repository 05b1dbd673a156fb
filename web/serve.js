// Serves web/dist for play and tests:
//   node web/serve.js DIR [--lan] [--port N] [--log] [--exit-on-eof]
// Loopback only unless --lan is given (then any device on the network can open it).
// --port 0 lets the system pick a free port; the line "serving DIR on URL" says which.
// --log prints one JSON line per request (method, path, status, encoding, bytes).
// --exit-on-eof ends the server when its standard input closes: a test that
// dies, however it dies, takes its server with it.
//
// Each file is sent in the best form the browser accepts: FILE.br, FILE.gz (both
// written by web/build.sh) or FILE itself. Names with a content hash in them
// (soulrope.0123abcd.wasm) never change, so browsers keep them for a year; every
// other name is revalidated on each use, answered with 304 when unchanged.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".wasm": "application/wasm",
  ".png": "image/png", ".webmanifest": "application/manifest+json", ".json": "application/json",
  ".txt": "text/plain; charset=utf-8",
};
// Preferred first when the browser takes both equally.
const ENCODINGS = [{ name: "br", suffix: ".br" }, { name: "gzip", suffix: ".gz" }];
const HASHED = /\.[0-9a-f]{8,64}\.[a-z0-9]+$/;
const YEAR = 365 * 24 * 3600;

// The q-value the Accept-Encoding header gives `coding` (0: not acceptable).
function acceptance(header, coding) {
  let star = null;
  for (const part of String(header || "").split(",")) {
    const [name, ...params] = part.trim().toLowerCase().split(";");
    if (!name) continue;
    let q = 1;
    for (const p of params) {
      const m = /^\s*q\s*=\s*([0-9.]+)\s*$/.exec(p);
      if (m) q = Math.max(0, Math.min(1, Number(m[1]) || 0));
    }
    if (name === coding) return q;
    if (name === "*") star = q;
  }
  return star === null ? 0 : star;
}

// The encodings to try for a request, best first, ending with the file itself.
function choices(header) {
  const ranked = ENCODINGS.map((e, i) => ({ ...e, q: acceptance(header, e.name), i }))
    .filter((e) => e.q > 0)
    .sort((a, b) => b.q - a.q || a.i - b.i);
  return [...ranked, { name: null, suffix: "" }];
}

function statFile(file) {
  try {
    const st = fs.statSync(file);
    return st.isFile() ? st : null;
  } catch (e) {
    return null;
  }
}

function createServer(root, { log = null } = {}) {
  root = path.resolve(root);
  return http.createServer((req, res) => {
    const done = (status, encoding, bytes, rel) => {
      if (log) log({ method: req.method, path: rel, status, encoding: encoding || "identity", bytes });
    };
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, "http://x").pathname);
    } catch (e) {
      res.writeHead(400).end();
      done(400, null, 0, req.url);
      return;
    }
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405, { Allow: "GET, HEAD" }).end();
      done(405, null, 0, rel);
      return;
    }
    if (rel.endsWith("/")) rel += "index.html";
    const file = path.join(root, path.normalize(rel));
    // Nothing outside the served folder, whatever the request says.
    if (!file.startsWith(root + path.sep) || rel.includes("\0")) {
      res.writeHead(403).end();
      done(403, null, 0, rel);
      return;
    }
    const plain = statFile(file);
    if (!plain) {
      res.writeHead(404).end();
      done(404, null, 0, rel);
      return;
    }
    let pick = null;
    for (const c of choices(req.headers["accept-encoding"])) {
      const st = c.suffix ? statFile(file + c.suffix) : plain;
      // A compressed copy older than its file is left over from an earlier build
      // (to the second: some tools give a copy its file's time, rounded down).
      if (st && (!c.suffix || Math.floor(st.mtimeMs / 1000) >= Math.floor(plain.mtimeMs / 1000))) {
        pick = { ...c, st };
        break;
      }
    }
    const compressible = ENCODINGS.some((e) => statFile(file + e.suffix));
    const headers = {
      "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
      "Cache-Control": HASHED.test(path.basename(file)) ? `public, max-age=${YEAR}, immutable` : "no-cache",
      "Last-Modified": plain.mtime.toUTCString(),
      // Each form of a file is its own entity: its size and time, and its encoding.
      ETag: `"${plain.size.toString(36)}-${Math.floor(plain.mtimeMs).toString(36)}${pick.name ? "-" + pick.name : ""}"`,
      "X-Content-Type-Options": "nosniff",
    };
    if (compressible) headers.Vary = "Accept-Encoding";
    if (pick.name) headers["Content-Encoding"] = pick.name;
    const tags = String(req.headers["if-none-match"] || "").split(",").map((t) => t.trim());
    if (tags.includes(headers.ETag) || tags.includes("*")) {
      delete headers["Content-Type"];
      res.writeHead(304, headers).end();
      done(304, pick.name, 0, rel);
      return;
    }
    headers["Content-Length"] = pick.st.size;
    if (req.method === "HEAD") {
      res.writeHead(200, headers).end();
      done(200, pick.name, 0, rel);
      return;
    }
    fs.readFile(file + pick.suffix, (err, data) => {
      if (err) {
        res.writeHead(500).end();
        done(500, pick.name, 0, rel);
        return;
      }
      headers["Content-Length"] = data.length;
      res.writeHead(200, headers);
      res.end(data);
      done(200, pick.name, data.length, rel);
    });
  });
}

function usage(why) {
  console.error(`serve.js: ${why}\nusage: node web/serve.js DIR [--lan] [--port N] [--log] [--exit-on-eof]`);
  process.exit(2);
}

function main(argv) {
  let dir = null, lan = false, port = 8080, log = false, exitOnEof = false;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--lan") lan = true;
    else if (a === "--log") log = true;
    else if (a === "--exit-on-eof") exitOnEof = true;
    else if (a === "--port") {
      const v = argv[++i];
      if (v === undefined || !/^[0-9]{1,5}$/.test(v) || Number(v) > 65535) usage(`--port: expected 0 to 65535, got ${JSON.stringify(v)}`);
      port = Number(v);
    } else if (a.startsWith("--")) usage(`unknown option ${a}`);
    else if (dir === null) dir = a;
    else usage(`one folder only, got ${JSON.stringify(a)} too`);
  }
  const root = path.resolve(dir || "web/dist");
  if (!fs.existsSync(path.join(root, "index.html"))) {
    console.error(`serve.js: ${root} has no index.html (build it with web/build.sh)`);
    process.exit(1);
  }
  const host = lan ? "0.0.0.0" : "127.0.0.1";
  const server = createServer(root, { log: log ? (r) => console.log(JSON.stringify(r)) : null });
  server.on("error", (e) => {
    console.error(`serve.js: cannot serve on ${host}:${port}: ${e.message}`);
    process.exit(1);
  });
  if (exitOnEof) {
    process.stdin.on("end", () => process.exit(0));
    process.stdin.on("error", () => process.exit(0));
    process.stdin.resume();
  }
  server.listen(port, host, () => {
    const shown = lan ? "<this machine's address>" : host;
    console.log(`serving ${root} on http://${shown}:${server.address().port}/`);
  });
}

if (require.main === module) main(process.argv.slice(2));
module.exports = { createServer, acceptance, choices };
