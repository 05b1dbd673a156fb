// The browser build on a phone-sized page in Debian's Chromium: a first visit
// fetches each file once, compressed, with the right headers; the game runs
// without console errors, a touch drag moves the reaper, a tap on UPGRADE opens
// the menu, a reload keeps the balance and downloads nothing, the page pauses
// while hidden, it plays offline after the first visit, at a pixel ratio of
// 2.5 the canvas draws at its reported scale and taps land, a new build replaces
// the kept one whole (and a broken one leaves it alone), and a screenshot is
// written. Usage: node browser-test.js DIST_DIR [OUT_DIR]
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { run, openPhone, watchNetwork } = require("./lib/phone");
const { stamp } = require("../stamp");

// A copy of the build the test may change, with fresh compressed copies of what it changed.
function copyBuild(from, to) {
  fs.cpSync(from, to, { recursive: true, preserveTimestamps: true });
}
function rewrite(dir, name, text) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, text);
  fs.writeFileSync(file + ".gz", zlib.gzipSync(text));
  fs.writeFileSync(file + ".br", zlib.brotliCompressSync(text));
}
// Points the served folder at another build in one step, as a deploy would.
function publish(site, build) {
  const tmp = site + ".new";
  fs.rmSync(tmp, { force: true });
  fs.symlinkSync(build, tmp);
  fs.renameSync(tmp, site);
}
function workerFiles(dir) {
  const text = fs.readFileSync(path.join(dir, "sw.js"), "utf8");
  // As web/stamp.js writes it, or as the build ships it, minified.
  const version = /\bVERSION\s*=\s*"([^"]+)"/.exec(text), files = /\bFILES\s*=\s*(\{[^{}]*\})/.exec(text);
  if (!version || !files) throw new Error(`${dir}/sw.js: no VERSION or FILES in it`);
  return { version: version[1], files: JSON.parse(files[1]) };
}

run("browser test", async (t) => {
  const shot = path.join(t.out, "browser.png");
  // The server serves a link to a build, so that a new build can be put in its place.
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "soulrope-browser-"));
  t.defer(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const v1 = path.join(tmp, "v1"), site = path.join(tmp, "site");
  copyBuild(t.dist, v1);
  publish(site, v1);
  const server = await t.server(site);
  const browser = await t.browser();
  const { version: v1Version, files: v1Files } = workerFiles(v1);
  const wasmName = Object.keys(v1Files).find((f) => f.endsWith(".wasm"));
  const jsName = Object.keys(v1Files).find((f) => f.endsWith(".js"));

  // ---- The first visit: each file once, compressed, with the right headers.
  const phone = await openPhone(browser, null, { goto: false });
  const { page } = phone;
  const network = await watchNetwork(phone);
  const responses = new Map();
  page.on("response", (r) => responses.set(new URL(r.url()).pathname, r));
  const url = `${server.url}?seed=4`;
  const t0 = Date.now();
  await page.goto(url);
  await phone.ready();
  console.log(`     first frame ${Date.now() - t0} ms after navigation`);
  // The worker installs after the first frame: it keeps the files once it controls the page.
  await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null, null,
                             { timeout: 15000 });
  // The page may use a file twice (the icon is both the cover and the tab's): it is fetched once.
  const fetchedBy = new Map();
  for (const r of network.filter((x) => x.network)) fetchedBy.set(r.path, (fetchedBy.get(r.path) || 0) + 1);
  t.check([...fetchedBy.values()].every((n) => n === 1) && fetchedBy.size >= 3,
          `the page fetches each file once (${[...fetchedBy].map(([p, n]) => `${p} ${n}x`).join(", ")}; ` +
          `${network.length - [...fetchedBy.values()].reduce((a, n) => a + n, 0)} more from the browser's cache)`);
  const served = new Map();
  for (const r of server.requests) served.set(r.path, [...(served.get(r.path) || []), r]);
  const again = [...served].filter(([, rs]) => rs.length > 1);
  t.check(again.length === 0, `the server sends each file once, the worker's copies included (${[...served].map(([p, rs]) => `${p} ${rs.length}x`).join(", ")})`);
  for (const name of ["index.html", jsName, wasmName]) {
    const rs = served.get("/" + name) || [];
    t.check(rs.length === 1 && rs[0].status === 200 && rs[0].encoding !== "identity",
            `${name} arrives once, compressed (${rs.map((r) => `${r.status} ${r.encoding}`).join(", ") || "never"})`);
  }
  const wasm = responses.get("/" + wasmName);
  t.check(!!wasm, "the wasm was fetched by the page");
  if (wasm) {
    const h = await wasm.allHeaders();
    const accepted = (await wasm.request().allHeaders())["accept-encoding"] || "";
    const best = /\bbr\b/.test(accepted) ? "br" : "gzip";
    t.check(h["content-encoding"] === best, `the wasm comes as ${best}, the best the browser takes (${accepted}): ${h["content-encoding"]}`);
    t.check(h["content-type"] === "application/wasm", `the wasm is application/wasm (${h["content-type"]})`);
    t.check(/immutable/.test(h["cache-control"] || "") && /max-age=31536000/.test(h["cache-control"] || ""),
            `the hashed wasm is kept for a year (${h["cache-control"]})`);
  }
  const html = responses.get("/");
  if (t.check(!!html, "the page itself was fetched")) {
    const h = await html.allHeaders();
    t.check(h["cache-control"] === "no-cache", `the page is revalidated on each visit (${h["cache-control"]})`);
  }
  const kept = await page.evaluate(async (names) => {
    const keys = await caches.keys();
    const have = {};
    for (const k of keys) {
      const c = await caches.open(k);
      have[k] = [];
      for (const n of names) if (await c.match(n)) have[k].push(n);
    }
    return have;
  }, Object.keys(v1Files));
  t.check(JSON.stringify(Object.keys(kept)) === JSON.stringify([v1Version]) && kept[v1Version].length === Object.keys(v1Files).length,
          `one cache, this build's, holds every file (${JSON.stringify(kept)})`);
  // The browser keeps a script's compiled code only beside a response that has
  // its address: one rebuilt from bytes has none, and every visit compiles anew.
  // The page's own copy has none on purpose (its address may carry ?seed=4).
  const addresses = await page.evaluate(async ([version, names]) => {
    const c = await caches.open(version);
    const out = {};
    for (const n of names) {
      const r = await c.match(n);
      out[n] = r ? new URL(r.url || "about:blank").pathname : null;
    }
    return out;
  }, [v1Version, Object.keys(v1Files)]);
  const ownAddress = Object.keys(v1Files).filter((n) => n !== "index.html").every((n) => addresses[n] === "/" + n);
  t.check(ownAddress && addresses["index.html"] === "blank",
          `the kept files have their own addresses, the page none (${JSON.stringify(addresses)})`);

  // ---- Playing.
  let s = await t.until("the game runs", phone, (x) => x.frames > 30);
  t.check(s.view.drawCallsMedian <= 30, `at most 30 draw calls a frame (median ${s.view.drawCallsMedian})`);
  t.check(await page.evaluate(() => window.soulrope.heapBytes()) <= 32 * 1024 * 1024, "the heap starts at 32 MB or less");
  t.check(s.view.scale && s.view.scale.adaptive === true && s.view.scale.ceiling === 1,
          `the page's picture follows the frame time, here at one pixel per point (${JSON.stringify(s.view.scale)})`);
  t.check(s.view.frameIntervalMs && s.view.frameIntervalMs.frames > 0 && s.view.frameIntervalMs.p50 > 0 &&
          s.view.frameIntervalMs.p50 <= s.view.frameIntervalMs.p95,
          `the state has the frame-time percentiles (${JSON.stringify(s.view.frameIntervalMs)})`);

  // A drag that starts on open ground steers: the reaper walks up the screen (+z).
  const before = (await phone.state()).reaper.position;
  await phone.touch("touchStart", 195, 520);
  for (let i = 1; i <= 10; i++) {
    await phone.touch("touchMove", 195, 520 - 8 * i);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(900);
  const during = (await phone.state()).reaper.position;
  await phone.touch("touchEnd", 195, 440);
  t.check(during[2] - before[2] > 2, `a touch drag moves the reaper (z ${before[2].toFixed(2)} -> ${during[2].toFixed(2)})`);

  // A tap on UPGRADE opens the menu.
  s = await phone.state();
  const b = s.buttons["UI/Screens/HUD/UpgradeButton"];
  if (t.check(!!b, "the HUD shows its upgrade button")) {
    await page.touchscreen.tap((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
    s = await t.until("a tap on UPGRADE opens the menu", phone, (x) => x.screen === "UpgradeMenu");
    t.check(s.screen === "UpgradeMenu", "the menu is the current screen");
    const close = s.buttons["UI/Screens/UpgradeMenu/Panel/Exit"];
    if (close) {
      await page.touchscreen.tap((close[0] + close[2]) / 2, (close[1] + close[3]) / 2);
      await t.until("the menu closes again", phone, (x) => x.screen === "HUD");
    }
  }

  // The C key (a debug shortcut) adds 1000; a reload keeps the balance and downloads nothing.
  await page.keyboard.down("c");
  await page.waitForTimeout(150);
  await page.keyboard.up("c");
  s = await t.until("the balance grows", phone, (x) => x.currency >= 1000);
  const balance = s.currency;
  const servedBefore = server.requests.length;
  const t1 = Date.now();
  await page.reload();
  await phone.ready();
  console.log(`     first frame ${Date.now() - t1} ms after a reload`);
  s = await t.until("the game runs after a reload", phone, (x) => x.frames > 5);
  t.check(s.currency === balance, `a reload keeps the balance (${balance} -> ${s.currency})`);
  const downloaded = server.requests.slice(servedBefore).filter((r) => r.path !== "/sw.js" && r.status === 200);
  t.check(downloaded.length === 0, `a reload downloads nothing but a look at the worker (${downloaded.map((r) => r.path).join(", ") || "nothing"})`);
  // The browser answers the code and the icon from the kept cache by itself
  // (the worker's routes); the page still goes through the worker's handler.
  const sources = await page.evaluate(() => {
    const out = {};
    for (const e of performance.getEntriesByType("resource")) {
      const name = new URL(e.name).pathname.slice(1);
      if (/^soulrope\.|^icon-192\./.test(name)) out[name] = e.workerMatchedSourceType || "none";
    }
    out.page = performance.getEntriesByType("navigation")[0].workerMatchedSourceType || "none";
    return out;
  });
  const direct = Object.keys(sources).filter((k) => k !== "page");
  t.check(direct.length >= 2 && direct.every((k) => sources[k] === "cache") && sources.page !== "cache",
          `after a reload the code comes straight from the kept cache, the page through the worker (${JSON.stringify(sources)})`);

  // Hidden, the game stands still; shown again, it goes on.
  await page.evaluate(() => Module._soulrope_set_visible(0));
  const h1 = (await phone.state()).time;
  await page.waitForTimeout(500);
  const h2 = (await phone.state()).time;
  await page.evaluate(() => Module._soulrope_set_visible(1));
  await page.waitForTimeout(500);
  const h3 = (await phone.state()).time;
  t.check(h2 === h1 && h3 > h2, `a hidden page pauses and resumes (${h1.toFixed(2)}, ${h2.toFixed(2)}, ${h3.toFixed(2)})`);

  // With the network cut the game loads from the worker's cache.
  await phone.context.setOffline(true);
  await page.reload();
  await phone.ready();
  s = await t.until("the game runs offline", phone, (x) => x.frames > 5);
  t.check(s.frames > 5, "the game plays offline after the first visit");
  await phone.context.setOffline(false);

  fs.mkdirSync(path.dirname(shot), { recursive: true });
  await page.screenshot({ path: shot });
  t.check(fs.statSync(shot).size > 10000, `a screenshot is written (${shot})`);

  // ---- A screen with more pixels than points: the canvas draws at the scale the
  // state reports, and taps still land where the buttons are drawn.
  const sharp = await openPhone(browser, url, { dpr: 2.5 });
  await sharp.ready();
  s = await t.until("the game runs at a pixel ratio of 2.5", sharp, (x) => x.frames > 30);
  const canvas = await sharp.page.evaluate(() => {
    const c = document.getElementById("canvas"), r = c.getBoundingClientRect();
    return { width: c.width, height: c.height, cssWidth: r.width, cssHeight: r.height };
  });
  const bufferScale = canvas.width / canvas.cssWidth;
  t.check(s.view.scale.ceiling === 2.5 && s.view.scale.floor === 1, `the scale may go from 1 to 2.5 (${JSON.stringify(s.view.scale)})`);
  t.check(bufferScale >= 1 && bufferScale <= 2.5 && Math.abs(canvas.height / canvas.cssHeight - bufferScale) < 0.01,
          `the canvas draws at ${bufferScale.toFixed(2)} pixels per point (${canvas.width}x${canvas.height} for ${canvas.cssWidth}x${canvas.cssHeight})`);
  const up = s.buttons["UI/Screens/HUD/UpgradeButton"];
  if (t.check(!!up, "the HUD shows its upgrade button there too")) {
    // Buttons are laid out in pixels of the full resolution: 2.5 to a point.
    await sharp.page.touchscreen.tap((up[0] + up[2]) / 2 / 2.5, (up[1] + up[3]) / 2 / 2.5);
    await t.until("a tap on UPGRADE opens the menu at a pixel ratio of 2.5", sharp, (x) => x.screen === "UpgradeMenu");
  }
  t.check(sharp.errors.length === 0, `no console errors there${sharp.errors.length ? ": " + sharp.errors.join(" | ") : ""}`);
  await sharp.page.close();

  // ---- A new build: the next visit still plays the kept one, installs the new
  // one whole beside it, and the old cache goes.
  const v2 = path.join(tmp, "v2");
  copyBuild(v1, v2);
  rewrite(v2, "index.html", fs.readFileSync(path.join(v1, "index.html"), "utf8").replace("</body>", "<!-- build 2 -->\n</body>"));
  const v2Version = stamp(v2, Object.keys(v1Files));
  rewrite(v2, "sw.js", fs.readFileSync(path.join(v2, "sw.js")));
  t.check(v2Version !== v1Version, `a changed page makes a new build name (${v1Version} -> ${v2Version})`);
  publish(site, v2);
  const servedBeforeUpdate = server.requests.length;
  await page.reload();
  await phone.ready();
  t.check(!(await page.content()).includes("build 2"), "the visit after a deploy plays the kept build");
  // Hidden, the page draws nothing. A page drawing flat out in software (this
  // Chromium's SwiftShader) holds the browser's update check back for up to a minute.
  await page.evaluate(() => Module._soulrope_set_visible(0));
  const keys = () => page.evaluate(() => caches.keys());
  for (let i = 0; i < 100 && JSON.stringify(await keys()) !== JSON.stringify([v2Version]); i++) await page.waitForTimeout(100);
  t.check(JSON.stringify(await keys()) === JSON.stringify([v2Version]), `the new build's cache replaces the old one (${JSON.stringify(await keys())})`);
  const fetched = server.requests.slice(servedBeforeUpdate).filter((r) => r.status === 200).map((r) => r.path).sort();
  t.check(JSON.stringify(fetched) === JSON.stringify(["/index.html", "/sw.js"]),
          `only what changed is downloaded for it (${fetched.join(", ")})`);
  await page.reload();
  await phone.ready();
  t.check((await page.content()).includes("build 2"), "the visit after that plays the new build");
  await page.evaluate(() => Module._soulrope_set_visible(0));
  const matches = await page.evaluate(async ({ version, files }) => {
    const c = await caches.open(version);
    const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, "0")).join("");
    const bad = [];
    for (const [name, sha] of Object.entries(files)) {
      const r = await c.match(name);
      if (!r || hex(await crypto.subtle.digest("SHA-256", await r.arrayBuffer())) !== sha) bad.push(name);
    }
    return bad;
  }, workerFiles(v2));
  t.check(matches.length === 0, `every kept file is the new build's own (${matches.join(", ") || "all match"})`);

  // A broken deploy (a file that does not match its build) installs nothing: the kept build stays whole.
  const v3 = path.join(tmp, "v3");
  copyBuild(v2, v3);
  rewrite(v3, "index.html", fs.readFileSync(path.join(v2, "index.html"), "utf8").replace("build 2", "build 3"));
  const v3Version = stamp(v3, Object.keys(v1Files));
  const broken = fs.readFileSync(path.join(v3, "sw.js"), "utf8")
    .replace(/"(soulrope\.[0-9a-f]+\.wasm)":"[0-9a-f]{64}"/, `"$1":"${crypto.createHash("sha256").update("not this").digest("hex")}"`);
  rewrite(v3, "sw.js", broken);
  publish(site, v3);
  const servedBeforeBroken = server.requests.length;
  await page.reload();
  await phone.ready();
  // The worker finds the wasm does not match (it asks the server again to be sure), then gives up.
  for (let i = 0; i < 100 && !server.requests.slice(servedBeforeBroken).some((r) => r.path === "/" + wasmName); i++)
    await page.waitForTimeout(100);
  t.check(server.requests.slice(servedBeforeBroken).some((r) => r.path === "/" + wasmName), "the new worker checked the wasm");
  await page.waitForTimeout(500);
  t.check(JSON.stringify(await keys()) === JSON.stringify([v2Version]),
          `a build whose files do not match leaves the kept one alone (${JSON.stringify(await keys())}, not ${v3Version})`);
  await phone.context.setOffline(true);
  await page.reload();
  await phone.ready();
  t.check((await page.content()).includes("build 2"), "and the kept build still plays offline");
  await phone.context.setOffline(false);

  t.check(phone.errors.length === 0, `no console errors${phone.errors.length ? ": " + phone.errors.join(" | ") : ""}`);
});
