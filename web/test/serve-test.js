// web/serve.js on a small folder of its own: which form of a file each
// Accept-Encoding gets, with which headers, and what it refuses. No browser.
"use strict";
const fs = require("fs");
const http = require("http");
const net = require("net");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { spawnSync } = require("child_process");
const { run, startServer } = require("./lib/phone");

function request(url, { method = "GET", headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    req.end();
  });
}

function decode(res) {
  const enc = res.headers["content-encoding"];
  if (enc === "br") return zlib.brotliDecompressSync(res.body);
  if (enc === "gzip") return zlib.gunzipSync(res.body);
  return res.body;
}

run("serve.js", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "soulrope-serve-"));
  t.defer(() => fs.rmSync(dir, { recursive: true, force: true }));
  const wasm = Buffer.alloc(50000, "wasm bytes that compress well ");
  const write = (name, data) => fs.writeFileSync(path.join(dir, name), data);
  write("index.html", "<!doctype html><title>x</title>" + "<p>hello</p>".repeat(200));
  write("index.html.gz", zlib.gzipSync(fs.readFileSync(path.join(dir, "index.html"))));
  write("game.0123456789ab.wasm", wasm);
  write("game.0123456789ab.wasm.gz", zlib.gzipSync(wasm));
  write("game.0123456789ab.wasm.br", zlib.brotliCompressSync(wasm));
  write("plain.js", "console.log(1);");
  // A copy left from an earlier build: older than its file, never sent for it.
  write("stale.js.gz", zlib.gzipSync("old"));
  const past = new Date(Date.now() - 60000);
  fs.utimesSync(path.join(dir, "stale.js.gz"), past, past);
  write("stale.js", "new");

  const server = await t.server(dir);
  t.check(server.port > 0, `the server took a free port from the system (${server.port})`);
  const other = await startServer(dir);
  t.defer(() => other.stop());
  t.check(other.port !== server.port, "a second server at once gets a port of its own");

  const wasmUrl = server.url + "game.0123456789ab.wasm";
  const encodings = [
    ["gzip, deflate, br", "br"],
    ["gzip, deflate", "gzip"],
    ["", undefined],
    ["identity", undefined],
    ["br;q=0, gzip", "gzip"],
    ["gzip;q=1, br;q=0.5", "gzip"],
    ["br;q=0.9, gzip;q=0.9", "br"],
    ["*", "br"],
    ["*;q=0", undefined],
    ["gzip;q=0, br;q=0", undefined],
    ["BR", "br"],
  ];
  const etags = new Set();
  for (const [accept, want] of encodings) {
    const res = await request(wasmUrl, { headers: { "Accept-Encoding": accept } });
    const got = res.headers["content-encoding"];
    t.check(res.status === 200 && got === want, `Accept-Encoding ${JSON.stringify(accept)} gets ${want || "the file itself"} (got ${got || "identity"})`);
    t.check(decode(res).equals(wasm), `  and unpacks to the file's bytes`);
    t.check(Number(res.headers["content-length"]) === res.body.length, "  with its Content-Length");
    etags.add(res.headers.etag);
  }
  t.check(etags.size === 3, `each form has its own ETag (${[...etags].join(" ")})`);

  const res = await request(wasmUrl, { headers: { "Accept-Encoding": "br" } });
  t.check(res.headers["content-type"] === "application/wasm", `the wasm's type is application/wasm (${res.headers["content-type"]})`);
  t.check(res.headers.vary === "Accept-Encoding", "caches are told the answer depends on Accept-Encoding");
  t.check(/max-age=31536000/.test(res.headers["cache-control"]) && /immutable/.test(res.headers["cache-control"]),
          `a hashed name is kept for a year (${res.headers["cache-control"]})`);

  const page = await request(server.url, { headers: { "Accept-Encoding": "gzip, br" } });
  t.check(page.status === 200 && page.headers["content-encoding"] === "gzip", "the page falls back to gzip when there is no brotli copy");
  t.check(page.headers["cache-control"] === "no-cache", `the page is revalidated on every use (${page.headers["cache-control"]})`);
  t.check(/^text\/html/.test(page.headers["content-type"]), "the page is text/html");
  const again = await request(server.url, { headers: { "Accept-Encoding": "gzip, br", "If-None-Match": page.headers.etag } });
  t.check(again.status === 304 && again.body.length === 0, `an unchanged page revalidates with 304 and no body (${again.status})`);
  const otherForm = await request(server.url, { headers: { "If-None-Match": page.headers.etag } });
  t.check(otherForm.status === 200, "the gzip form's ETag does not revalidate the plain form");

  const plain = await request(server.url + "plain.js", { headers: { "Accept-Encoding": "gzip, br" } });
  t.check(plain.status === 200 && !plain.headers["content-encoding"] && !plain.headers.vary,
          "a file with no compressed copy is sent as it is, with no Vary");
  const stale = await request(server.url + "stale.js", { headers: { "Accept-Encoding": "gzip" } });
  t.check(decode(stale).toString() === "new", "a compressed copy older than its file is not sent");
  const head = await request(wasmUrl, { method: "HEAD", headers: { "Accept-Encoding": "br" } });
  t.check(head.status === 200 && head.body.length === 0 && Number(head.headers["content-length"]) === res.body.length,
          "HEAD gives the headers without the body");

  const refused = [
    ["/missing.js", "GET", [404]],
    ["/../serve-test-secret", "GET", [403, 404]],
    ["/%2e%2e/%2e%2e/etc/passwd", "GET", [403, 404]],
    ["/%E0%A4%A", "GET", [400]],
    ["/index.html", "POST", [405]],
  ];
  for (const [p, method, statuses] of refused) {
    const r = await request(server.url.replace(/\/$/, "") + p, { method });
    t.check(statuses.includes(r.status), `${method} ${p} is refused with ${statuses.join(" or ")} (${r.status})`);
  }
  const logged = server.requests.filter((r) => r.path === "/game.0123456789ab.wasm" && r.method === "GET");
  t.check(logged.length === encodings.length + 1 && logged.every((r) => r.status === 200),
          `the log has one line per request (${logged.length} for the wasm)`);

  // A check that dies, however it dies, takes its server with it.
  const orphanScript = `require(${JSON.stringify(path.join(__dirname, "lib", "phone"))}).startServer(${JSON.stringify(dir)})` +
    `.then((s) => { console.log(s.port); process.kill(process.pid, "SIGKILL"); });`;
  const orphan = spawnSync(process.execPath, ["-e", orphanScript], { encoding: "utf8", timeout: 10000 });
  const orphanPort = Number(orphan.stdout.trim());
  let gone = false;
  for (let i = 0; i < 50 && !gone; i++) {
    // A bare connection: a request would make it log, and a log line into a closed pipe ends it anyway.
    gone = await new Promise((resolve) => {
      const c = net.connect(orphanPort, "127.0.0.1", () => { c.destroy(); resolve(false); });
      c.on("error", () => resolve(true));
    });
    if (!gone) await new Promise((r) => setTimeout(r, 100));
  }
  t.check(orphanPort > 0 && gone, `the server of a check killed outright ends too (port ${orphanPort})`);

  // Started by hand: a port in use and a bad option end the server with a line that says so.
  const busy = spawnSync(process.execPath, [path.join(__dirname, "..", "serve.js"), dir, "--port", String(server.port)],
                         { encoding: "utf8", timeout: 10000 });
  t.check(busy.status === 1 && /cannot serve on 127\.0\.0\.1:\d+/.test(busy.stderr), `a port in use: exit 1 and one line (${busy.stderr.trim()})`);
  const bad = spawnSync(process.execPath, [path.join(__dirname, "..", "serve.js"), dir, "--port", "80x"], { encoding: "utf8", timeout: 10000 });
  t.check(bad.status === 2 && /--port/.test(bad.stderr), "a bad --port: exit 2, naming the option");
  const empty = spawnSync(process.execPath, [path.join(__dirname, "..", "serve.js"), path.join(dir, "nothing-here")],
                          { encoding: "utf8", timeout: 10000 });
  t.check(empty.status === 1 && /no index\.html/.test(empty.stderr), "a folder with no page: exit 1, saying so");
});
