// Serves web/dist for play and tests: node web/serve.js DIR [--lan] [--port N]
// Loopback only unless --lan is given (then any device on the network can open it).
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");

const args = process.argv.slice(2);
const root = path.resolve(args.find((a) => !a.startsWith("--")) || "web/dist");
const lan = args.includes("--lan");
const portAt = args.indexOf("--port");
const port = portAt >= 0 ? Number(args[portAt + 1]) : 8080;
const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".png": "image/png", ".webmanifest": "application/manifest+json", ".json": "application/json",
};

const server = http.createServer((req, res) => {
  let rel = decodeURIComponent(new URL(req.url, "http://x").pathname);
  if (rel.endsWith("/")) rel += "index.html";
  const file = path.join(root, path.normalize(rel));
  // Nothing outside the served folder, whatever the request says.
  if (!file.startsWith(root + path.sep)) {
    res.writeHead(403).end();
    return;
  }
  fs.readFile(file, (err, data) => {
    if (err) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream",
                         "Content-Length": data.length, "Cache-Control": "no-cache" });
    res.end(data);
  });
}).listen(port, lan ? "0.0.0.0" : "127.0.0.1", () => {
  // --port 0: the system picks a free port; this line says which.
  console.log(`serving ${root} on http://${lan ? "<this machine's address>" : "127.0.0.1"}:${server.address().port}/`);
});
