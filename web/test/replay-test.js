// A browser session recorded and played back natively: touch drags and taps
// on a phone-sized page, then a long press on the settings button downloads the
// replay, and the native game plays it headless to the same state checksums and
// summary. node replay-test.js [DIST] [OUT], or through web/test/run.js; the
// native game is SOULROPE_BINARY, the session lasts SOULROPE_REPLAY_SECONDS (15).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");
const { run, openPhone } = require("./lib/phone");

const binary = path.resolve(process.env.SOULROPE_BINARY || path.join(__dirname, "..", "..", "build", "soulrope"));
const seconds = Number(process.env.SOULROPE_REPLAY_SECONDS || 15);

run("a browser session replays natively", async (t) => {
  const check = t.check;
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), "soulrope-replay-"));
  t.defer(() => fs.rmSync(outDir, { recursive: true, force: true }));
  const server = await t.server();
  const browser = await t.browser();
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 1, hasTouch: true, isMobile: true, acceptDownloads: true,
    userAgent: require("./lib/phone").PHONE_AGENT,
  });
  const phone = await openPhone(browser, server.url + "?seed=8", { context });
  const page = phone.page;
  const errors = phone.errors;
  await phone.ready();
  const state = phone.state;
  const touch = phone.touch;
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
  const b = played.buttons["UI/Screens/HUD/SettingsButton"];
  check(!!b, "the HUD shows its settings button");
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
  check(after.screen === "HUD" && !after.settings.open, "the long press was not also a tap");

  // Played natively, headless: the same game, bit for bit (the program's own
  // sine and cosine make the browser and the desktop compute alike).
  const r = spawnSync(binary, ["--headless", "--replay", file], { encoding: "utf8" });
  check(r.status === 0, `the native game plays it back the same (exit ${r.status}): ${(r.stderr || "").trim()}`);
  let replayed = null;
  try { replayed = JSON.parse(r.stdout); } catch (e) { /* checked below */ }
  const recorded = played.frames;
  check(replayed && replayed.frames >= recorded, `the replay plays all ${recorded}+ frames (${replayed && replayed.frames})`);
  check(errors.length === 0, `no page errors${errors.length ? ": " + errors.join(" | ") : ""}`);
});
