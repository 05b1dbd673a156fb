// A browser session recorded and played back natively: touch drags and taps
// on a phone-sized page, then a long press on the settings (sound) button
// downloads the replay, and the native game plays it headless to the same
// state checksums and summary. Usage: node replay-test.js DIST_DIR SOULROPE_BINARY [SECONDS] [OUT_DIR]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn, execFileSync, spawnSync } = require("child_process");
const { chromium } = require("playwright-core");

const dist = path.resolve(process.argv[2] || path.join(__dirname, "..", "dist"));
const binary = path.resolve(process.argv[3] || path.join(__dirname, "..", "..", "build", "soulrope"));
const seconds = Number(process.argv[4] || 15);
const outDir = process.argv[5] ? path.resolve(process.argv[5]) : fs.mkdtempSync(path.join(os.tmpdir(), "soulrope-replay-"));

function findChromium() {
  if (process.env.SOULROPE_CHROMIUM) return process.env.SOULROPE_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch (e) { /* try the next one */ }
  }
  throw new Error("no chromium on PATH (set SOULROPE_CHROMIUM)");
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}

// The server on a port the system picks, so parallel runs never collide.
async function serve() {
  const server = spawn(process.execPath, [path.join(__dirname, "..", "serve.js"), dist, "--port", "0"],
                       { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve) => server.stdout.once("data", (d) => resolve(String(d))));
  return { server, port: Number((line.match(/:(\d+)\//) || [])[1]) };
}

async function main() {
  const { server, port } = await serve();
  let browser = null;
  try {
    browser = await chromium.launch({
      executablePath: findChromium(),
      args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader"],
    });
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 1, hasTouch: true, isMobile: true, acceptDownloads: true,
      userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
    });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(`http://127.0.0.1:${port}/?seed=8`);
    await page.waitForFunction(() => window.soulrope && window.soulrope.ready, null, { timeout: 30000 });
    const state = () => page.evaluate(() => window.soulrope.state());
    const cdp = await context.newCDPSession(page);
    const touch = (type, x, y) => cdp.send("Input.dispatchTouchEvent",
      { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });

    // Play: drags in changing directions from open ground, a menu opened and
    // closed now and then.
    const start = Date.now();
    let round = 0;
    while (Date.now() - start < seconds * 1000) {
      const x0 = 150 + (round * 37) % 90, y0 = 480 + (round * 53) % 120;
      const dx = [6, -5, 2, -7, 4][round % 5], dy = [-5, 4, -7, 3, 6][round % 5];
      await touch("touchStart", x0, y0);
      for (let i = 1; i <= 25; i++) {
        await touch("touchMove", x0 + dx * i, y0 + dy * i);
        await page.waitForTimeout(40);
      }
      await touch("touchEnd", x0 + dx * 25, y0 + dy * 25);
      if (round % 6 === 5) {
        const s = await state();
        const up = s.buttons["UI/Screens/HUD/UpgradeButton"];
        if (up) {
          await page.touchscreen.tap((up[0] + up[2]) / 2, (up[1] + up[3]) / 2);
          await page.waitForTimeout(300);
          const exit = (await state()).buttons["UI/Screens/UpgradeMenu/Panel/Exit"];
          if (exit) await page.touchscreen.tap((exit[0] + exit[2]) / 2, (exit[1] + exit[3]) / 2);
        }
      }
      await page.waitForTimeout(150);
      round++;
    }
    const played = await state();
    check(played.time > seconds * 0.5, `the game played (${played.time.toFixed(1)} s of game time, ${played.frames} frames)`);

    // A long press on the settings button downloads the replay of the session.
    const b = played.buttons["UI/Screens/HUD/MuteButton"];
    check(!!b, "the HUD shows its settings (sound) button");
    const cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    const download = page.waitForEvent("download", { timeout: 10000 });
    await touch("touchStart", cx, cy);
    await page.waitForTimeout(1400);
    await touch("touchEnd", cx, cy);
    const d = await download;
    const file = path.join(outDir, d.suggestedFilename());
    await d.saveAs(file);
    const size = fs.statSync(file).size;
    const minutes = played.time / 60;
    check(/^soulrope-.*\.replay$/.test(d.suggestedFilename()), `the download is named ${d.suggestedFilename()}`);
    console.log(`     ${size} bytes for ${played.time.toFixed(1)} s (${(size / 1024 / minutes).toFixed(1)} KB a minute)`);
    const after = await state();
    check(after.hud !== undefined && after.screen === "HUD", "the long press was not also a tap");

    // Played natively, headless: the same game, bit for bit (the program's own
    // sine and cosine make the browser and the desktop compute alike).
    const r = spawnSync(binary, ["--headless", "--replay", file], { encoding: "utf8" });
    check(r.status === 0, `the native game plays it back the same (exit ${r.status}): ${(r.stderr || "").trim()}`);
    let replayed = null;
    try { replayed = JSON.parse(r.stdout); } catch (e) { /* checked below */ }
    const recorded = played.frames;
    check(replayed && replayed.frames >= recorded, `the replay plays all ${recorded}+ frames (${replayed && replayed.frames})`);
    check(errors.length === 0, `no page errors${errors.length ? ": " + errors.join(" | ") : ""}`);
  } finally {
    if (browser) await browser.close();
    server.kill();
    if (!process.argv[5]) fs.rmSync(outDir, { recursive: true, force: true });
  }
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log("browser replay test passed");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
