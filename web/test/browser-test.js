// The browser build on a phone-sized page in Debian's Chromium: it loads
// without console errors, a touch drag moves the reaper, a tap on UPGRADE
// opens the menu, a reload keeps the balance, the page pauses while hidden,
// it plays offline after the first visit, the layout checks of layout-test.js
// pass, and a screenshot is written. Usage: node browser-test.js DIST_DIR [SCREENSHOT]
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn, execFileSync } = require("child_process");
const { chromium } = require("playwright-core");

const dist = path.resolve(process.argv[2] || path.join(__dirname, "..", "dist"));
const shot = path.resolve(process.argv[3] || path.join(__dirname, "..", "build", "browser.png"));
const port = 18000 + (process.pid % 1000);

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

async function main() {
  const server = spawn(process.execPath, [path.join(__dirname, "..", "serve.js"), dist, "--port", String(port)],
                       { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve) => server.stdout.once("data", resolve));
  let browser = null;
  try {
    // Playwright starts it with a fresh, empty profile of its own.
    browser = await chromium.launch({
      executablePath: findChromium(),
      args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader"],
    });
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 1, hasTouch: true, isMobile: true,
      userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
    });
    const page = await context.newPage();
    const errors = [];
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(e.message));
    const url = `http://127.0.0.1:${port}/?seed=4`;
    const state = () => page.evaluate(() => window.soulrope.state());
    const ready = () => page.waitForFunction(() => window.soulrope && window.soulrope.ready, null, { timeout: 30000 });
    const until = async (what, test) => {
      for (let i = 0; i < 100; i++) {
        const s = await state();
        if (test(s)) return s;
        await page.waitForTimeout(100);
      }
      check(false, what);
      return state();
    };

    const t0 = Date.now();
    await page.goto(url);
    await ready();
    console.log(`     first frame ${Date.now() - t0} ms after navigation`);
    let s = await until("the game runs", (x) => x.frames > 30);
    check(s.view.drawCallsMedian <= 30, `at most 30 draw calls a frame (median ${s.view.drawCallsMedian})`);
    check(await page.evaluate(() => window.soulrope.heapBytes()) <= 32 * 1024 * 1024, "the heap starts at 32 MB or less");

    // A drag that starts on open ground steers: the reaper walks up the screen (+z).
    const cdp = await context.newCDPSession(page);
    const touch = (type, x, y) => cdp.send("Input.dispatchTouchEvent",
      { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });
    const before = (await state()).reaper.position;
    await touch("touchStart", 195, 520);
    for (let i = 1; i <= 10; i++) {
      await touch("touchMove", 195, 520 - 8 * i);
      await page.waitForTimeout(30);
    }
    await page.waitForTimeout(900);
    const during = (await state()).reaper.position;
    await touch("touchEnd", 195, 440);
    check(during[2] - before[2] > 2, `a touch drag moves the reaper (z ${before[2].toFixed(2)} -> ${during[2].toFixed(2)})`);

    // A tap on UPGRADE opens the menu.
    s = await state();
    const b = s.buttons["UI/Screens/HUD/UpgradeButton"];
    check(!!b, "the HUD shows its upgrade button");
    if (b) {
      await page.touchscreen.tap((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
      s = await until("a tap on UPGRADE opens the menu", (x) => x.screen === "UpgradeMenu");
      check(s.screen === "UpgradeMenu", "the menu is the current screen");
      const close = s.buttons["UI/Screens/UpgradeMenu/Panel/Exit"];
      if (close) {
        await page.touchscreen.tap((close[0] + close[2]) / 2, (close[1] + close[3]) / 2);
        await until("the menu closes again", (x) => x.screen === "HUD");
      }
    }

    // The C key (a debug shortcut) adds 1000; a reload keeps the balance.
    await page.keyboard.down("c");
    await page.waitForTimeout(150);
    await page.keyboard.up("c");
    s = await until("the balance grows", (x) => x.currency >= 1000);
    const balance = s.currency;
    await page.reload();
    await ready();
    s = await until("the game runs after a reload", (x) => x.frames > 5);
    check(s.currency === balance, `a reload keeps the balance (${balance} -> ${s.currency})`);

    // Hidden, the game stands still; shown again, it goes on.
    await page.evaluate(() => Module._soulrope_set_visible(0));
    const t1 = (await state()).time;
    await page.waitForTimeout(500);
    const t2 = (await state()).time;
    await page.evaluate(() => Module._soulrope_set_visible(1));
    await page.waitForTimeout(500);
    const t3 = (await state()).time;
    check(t2 === t1 && t3 > t2, `a hidden page pauses and resumes (${t1.toFixed(2)}, ${t2.toFixed(2)}, ${t3.toFixed(2)})`);

    // After the first visit the service worker has the files: the game loads with the network cut.
    await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null, null,
                               { timeout: 15000 });
    await context.setOffline(true);
    await page.reload();
    await ready();
    s = await until("the game runs offline", (x) => x.frames > 5);
    check(s.frames > 5, "the game plays offline after the first visit");
    await context.setOffline(false);

    // Readable sizes, hints, the held finger and vibration, each size in a fresh page.
    await require("./layout-test").run(browser, `http://127.0.0.1:${port}`, check);

    fs.mkdirSync(path.dirname(shot), { recursive: true });
    await page.screenshot({ path: shot });
    check(fs.statSync(shot).size > 10000, `a screenshot is written (${shot})`);
    check(errors.length === 0, `no console errors${errors.length ? ": " + errors.join(" | ") : ""}`);
  } finally {
    if (browser) await browser.close();
    server.kill();
  }
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log("browser test passed");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
