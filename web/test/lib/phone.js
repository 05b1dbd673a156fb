// What every browser check shares: the web build's server on a port the system
// picks, Debian's Chromium, and a page on an emulated phone. A check file looks
// like this (see web/test/README.md):
//
//   const { run, openPhone } = require("./lib/phone");
//   run("what this file checks", async (t) => {
//     const server = await t.server();          // stopped at the end; its errors fail the run
//     const browser = await t.browser();        // closed at the end
//     const phone = await openPhone(browser, server.url + "?seed=4", { width: 360, height: 640 });
//     await phone.ready();
//     t.check((await phone.state()).frames > 0, "the game runs");
//   });
//
// A run fails on a failed check, on an exception, on a server error, or when
// it checked nothing at all.
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn, execFileSync } = require("child_process");
const { chromium } = require("playwright-core");

const WEB = path.join(__dirname, "..", "..");

function findChromium() {
  if (process.env.SOULROPE_CHROMIUM) return process.env.SOULROPE_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch (e) { /* try the next one */ }
  }
  throw new Error("no chromium on PATH (set SOULROPE_CHROMIUM)");
}

// Debian's Chromium as root, headless, WebGL 2 on SwiftShader. Playwright gives
// it a fresh, empty profile of its own.
function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: findChromium(),
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader", ...extraArgs],
  });
}

// web/serve.js on `dist`, on a free port. Resolves once it listens, with
//   url       "http://127.0.0.1:PORT/"
//   requests  one {method, path, status, encoding, bytes} per request so far
//   problems  what went wrong: output on stderr, an answer of 500 or more, an exit before stop()
//   stop()    ends it
function startServer(dist, { timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    // Its standard input is ours: if this process dies, the server ends too.
    const child = spawn(process.execPath, [path.join(WEB, "serve.js"), dist, "--port", "0", "--log", "--exit-on-eof"],
                        { stdio: ["pipe", "pipe", "pipe"] });
    const server = { url: null, port: 0, requests: [], problems: [], stopped: false };
    server.stop = () => new Promise((done) => {
      if (server.stopped || child.exitCode !== null) return done();
      server.stopped = true;
      child.once("exit", () => done());
      child.kill();
    });
    let pending = "";
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`the server did not start within ${timeoutMs} ms`));
    }, timeoutMs);
    child.stdout.on("data", (chunk) => {
      pending += chunk;
      let nl;
      while ((nl = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        const listening = /^serving .* on (http:\/\/127\.0\.0\.1:(\d+)\/)$/.exec(line);
        if (listening && !server.url) {
          server.url = listening[1];
          server.port = Number(listening[2]);
          clearTimeout(timer);
          resolve(server);
        } else if (line.startsWith("{")) {
          const r = JSON.parse(line);
          server.requests.push(r);
          if (r.status >= 500) server.problems.push(`the server answered ${r.status} for ${r.path}`);
        } else if (line.trim()) {
          server.problems.push(`the server said: ${line}`);
        }
      }
    });
    child.stderr.on("data", (chunk) => server.problems.push(`the server said: ${String(chunk).trim()}`));
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      if (!server.url) reject(new Error(`the server ended before it listened (${code ?? signal}): ${server.problems.join(" | ")}`));
      else if (!server.stopped) server.problems.push(`the server ended by itself (${code ?? signal})`);
    });
  });
}

const PHONE_AGENT = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36";

// A phone-sized page at `url`. Returns
//   context, page, errors (console errors and page errors so far)
//   ready()          waits for the game's first frame
//   state()          the game's state (window.soulrope.state())
//   cdp()            a DevTools session on the page (made once)
//   touch(type, x, y) one touch event through the DevTools protocol (drags need it)
async function openPhone(browser, url, { width = 390, height = 844, dpr = 1, context = null, goto = true } = {}) {
  context = context || await browser.newContext({
    viewport: { width, height }, deviceScaleFactor: dpr, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT,
  });
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(e.message));
  let session = null;
  const phone = {
    context, page, errors,
    ready: (timeout = 30000) => page.waitForFunction(() => window.soulrope && window.soulrope.firstFrameMs !== null,
                                                     null, { timeout }),
    state: () => page.evaluate(() => window.soulrope.state()),
    cdp: async () => session || (session = await context.newCDPSession(page)),
    touch: async (type, x, y) => (await phone.cdp()).send("Input.dispatchTouchEvent",
      { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] }),
  };
  if (goto) await page.goto(url);
  return phone;
}

// What the page's own requests did, through the DevTools protocol: one entry per
// request, {url, path, status, network, bytes}, `network` false when the answer
// came from the browser's cache or the service worker, `bytes` what crossed the
// wire for it. Call before the page loads what is to be counted.
async function watchNetwork(phone) {
  const cdp = await phone.cdp();
  const byId = new Map();
  const list = [];
  cdp.on("Network.requestWillBeSent", (e) => {
    if (byId.has(e.requestId)) return;  // a redirect: the same entry
    const entry = { url: e.request.url, path: new URL(e.request.url).pathname, status: 0, network: true, bytes: 0 };
    byId.set(e.requestId, entry);
    list.push(entry);
  });
  cdp.on("Network.requestServedFromCache", (e) => {
    const entry = byId.get(e.requestId);
    if (entry) entry.network = false;
  });
  cdp.on("Network.responseReceived", (e) => {
    const entry = byId.get(e.requestId);
    if (!entry) return;
    entry.status = e.response.status;
    if (e.response.fromDiskCache || e.response.fromServiceWorker || e.response.fromPrefetchCache) entry.network = false;
  });
  cdp.on("Network.loadingFinished", (e) => {
    const entry = byId.get(e.requestId);
    if (entry) entry.bytes = e.encodedDataLength;
  });
  await cdp.send("Network.enable");
  return list;
}

// Runs one check file: `body(t)` with
//   t.check(ok, what)   one check, printed as it happens
//   t.until(what, phone, test, tries)  polls the state until test(state) holds; a failed check if it never does
//   t.server(dist)      a server (default: the folder given on the command line), stopped at the end
//   t.browser()         a browser, closed at the end
//   t.defer(fn)         something else to do at the end
//   t.dist, t.out       the build to test and where files may be written (command line: DIST OUT)
function run(name, body) {
  const t = {
    dist: path.resolve(process.argv[2] || path.join(WEB, "dist")),
    out: path.resolve(process.argv[3] || path.join(WEB, "build")),
    passed: 0, failed: 0, cleanups: [], servers: [],
  };
  t.check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    if (ok) t.passed++;
    else t.failed++;
    return !!ok;
  };
  t.until = async (what, phone, test, tries = 100) => {
    let s = null;
    for (let i = 0; i < tries; i++) {
      s = await phone.state();
      if (test(s)) return s;
      await phone.page.waitForTimeout(100);
    }
    t.check(false, what);
    return s;
  };
  t.defer = (fn) => t.cleanups.push(fn);
  t.server = async (dist = t.dist) => {
    const s = await startServer(dist);
    t.servers.push(s);
    t.defer(() => s.stop());
    return s;
  };
  t.browser = async (args) => {
    const b = await launchBrowser(args);
    t.defer(() => b.close());
    return b;
  };
  (async () => {
    console.log(`# ${name}`);
    if (!fs.existsSync(path.join(t.dist, "index.html"))) throw new Error(`${t.dist} has no index.html: build it with web/build.sh`);
    await body(t);
  })().catch((e) => t.check(false, `${e && e.stack ? e.stack : e}`)).then(async () => {
    for (const fn of t.cleanups.reverse()) {
      try {
        await fn();
      } catch (e) {
        t.check(false, `cleaning up: ${e}`);
      }
    }
    for (const s of t.servers) for (const p of s.problems) t.check(false, p);
    if (t.passed + t.failed === 0) t.check(false, "nothing was checked");
    console.log(t.failed ? `${name}: ${t.failed} check(s) failed` : `${name}: all ${t.passed} checks passed`);
    process.exit(t.failed ? 1 : 0);
  });
}

module.exports = { run, startServer, launchBrowser, openPhone, watchNetwork, findChromium, PHONE_AGENT };
