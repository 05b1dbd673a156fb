// The page read as a new player sees it, at 360x640, 390x844, 844x390 and a
// tablet: from the game's own state, every visible text at least 11 CSS
// pixels high, every button at least 44 x 44 CSS pixels, all inside the safe
// area, no two on top of each other; the first-time hint shows and goes after
// a drag; a finger held through the level-up pause steers again after it; a
// catch vibrates, and the setting turns that off.
//   node layout-test.js [DIST] [OUT], or through web/test/run.js
"use strict";
const path = require("path");

const PHONE_UA = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36";
const SIZES = [
  { name: "small phone", width: 360, height: 640 },
  { name: "phone", width: 390, height: 844 },
  { name: "phone sideways", width: 844, height: 390 },
  { name: "tablet", width: 820, height: 1180 },
];
const MIN_TEXT = 11, MIN_TARGET = 44, SLACK = 0.5;

// Everything wrong with the page's layout, one line each, in CSS pixels.
function problems(s) {
  const k = s.display.pixelRatio || 1;
  const css = (r) => r.map((v) => v / k);
  const [ml, mt, mr, mb] = css(s.display.safe);
  const safe = [ml, mt, s.display.width / k - mr, s.display.height / k - mb];
  const overlap = (a, b) => a[0] + SLACK < b[2] && b[0] + SLACK < a[2] && a[1] + SLACK < b[3] && b[1] + SLACK < a[3];
  const inside = (a, o) => a[0] >= o[0] - SLACK && a[1] >= o[1] - SLACK && a[2] <= o[2] + SLACK && a[3] <= o[3] + SLACK;
  const show = (r) => "[" + r.map((v) => v.toFixed(1)).join(", ") + "]";
  const out = [];
  const buttons = Object.entries(s.buttons).map(([name, b]) => [name, css(b.slice(0, 4))]);
  for (const [name, b] of buttons) {
    if (b[2] - b[0] < MIN_TARGET || b[3] - b[1] < MIN_TARGET) out.push(`${name} is ${(b[2] - b[0]).toFixed(1)} x ${(b[3] - b[1]).toFixed(1)}`);
    if (!inside(b, safe)) out.push(`${name} leaves the safe area: ${show(b)}`);
  }
  for (let i = 0; i < buttons.length; i++)
    for (let j = i + 1; j < buttons.length; j++)
      if (overlap(buttons[i][1], buttons[j][1])) out.push(`${buttons[i][0]} overlaps ${buttons[j][0]}`);
  const texts = s.texts.map((t) => ({ text: t.text, rect: css(t.rect), within: css(t.within), px: t.px / k, world: t.world }));
  texts.forEach((t, i) => {
    if (t.px < MIN_TEXT) out.push(`"${t.text}" is ${t.px.toFixed(1)} px high`);
    if (!inside(t.rect, t.within)) out.push(`"${t.text}" runs past its box: ${show(t.rect)} in ${show(t.within)}`);
    if (t.world) return;  // widgets in the world move with what they belong to
    if (!inside(t.rect, safe)) out.push(`"${t.text}" leaves the safe area: ${show(t.rect)}`);
    for (const u of texts.slice(i + 1))
      if (!u.world && overlap(t.rect, u.rect)) out.push(`"${t.text}" overlaps "${u.text}"`);
    for (const [name, b] of buttons)
      if (overlap(t.rect, b) && !inside(t.rect, b)) out.push(`"${t.text}" overlaps ${name}`);
  });
  return out;
}

async function checkSizes(browser, baseUrl, check) {
  for (const size of SIZES) {
    const context = await browser.newContext({
      viewport: { width: size.width, height: size.height }, deviceScaleFactor: 1, hasTouch: true, isMobile: true,
      userAgent: PHONE_UA,
    });
    try {
      await onePage(context, size, baseUrl, check);
    } finally {
      await context.close();
    }
  }
}

async function onePage(context, size, baseUrl, check) {
  const page = await context.newPage();
  // The phone's vibration motor, as the page calls it.
  await page.addInitScript(() => {
    window.__vibrations = 0;
    navigator.vibrate = () => { window.__vibrations++; return true; };
  });
  const first = size === SIZES[1];
  // The first gate wants more than a few catches give, so the level rises when the test asks (L adds 1000).
  const url = first ? `${baseUrl}/?seed=4&set=Town/Gates/GateNorth:Level.nextReqExp=900&set=Reaper:Death.detectRadius=7`
                    : `${baseUrl}/?seed=4`;
  const state = () => page.evaluate(() => window.soulrope.state());
  const until = async (test, tries = 100) => {
    for (let i = 0; i < tries; i++) {
      const s = await state();
      if (test(s)) return s;
      await page.waitForTimeout(100);
    }
    return null;
  };
  const layout = (s, what) => {
    const found = problems(s);
    check(found.length === 0, `${size.name} ${size.width}x${size.height}, ${what}: readable, inside, nothing overlaps` +
      (found.length ? "\n       " + found.join("\n       ") : ""));
  };
  const tap = async (b) => page.touchscreen.tap((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
  const cdp = await context.newCDPSession(page);
  const touch = (type, x, y) => cdp.send("Input.dispatchTouchEvent",
    { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });

  await page.goto(url);
  await page.waitForFunction(() => window.soulrope && window.soulrope.ready, null, { timeout: 30000 });
  let s = await until((x) => x.frames > 10);
  check(!!s, `${size.name}: the game runs`);
  if (!s) return;
  const hint = (x) => x.texts.some((t) => t.text === "DRAG TO MOVE");
  check(s.hints.drag && hint(s), `${size.name}: a new player sees "DRAG TO MOVE"`);
  layout(s, "first seconds");

  // A drag from the middle of the lower half: the hint goes and stays gone.
  const x0 = size.width / 2, y0 = size.height * 0.62;
  await touch("touchStart", x0, y0);
  for (let i = 1; i <= 6; i++) {
    await touch("touchMove", x0, y0 - 8 * i);
    await page.waitForTimeout(30);
  }
  if (!first) {
    await touch("touchEnd", x0, y0 - 48);
    s = await until((x) => !x.hints.drag && !hint(x));
    check(!!s, `${size.name}: the hint goes after the first drag`);
    if (s) layout(s, "playing");
  } else {
    await heldThroughThePause(page, state, until, touch, check, x0, y0 - 48);
    s = await state();
    layout(s, "playing");
  }

  s = await state();
  const up = s.buttons["UI/Screens/HUD/UpgradeButton"];
  if (up) {
    await tap(up);
    s = await until((x) => x.screen === "UpgradeMenu" && x.texts.some((t) => t.text === "UPGRADES"));
    check(!!s, `${size.name}: the upgrade menu opens`);
    if (s) {
      layout(s, "upgrade menu");
      check(s.texts.some((t) => / -> /.test(t.text)), `${size.name}: the menu shows current -> next values`);
      await tap(s.buttons["UI/Screens/UpgradeMenu/Panel/Exit"]);
      await until((x) => x.screen === "HUD");
    }
  }
  s = await state();
  const gear = s.buttons["UI/Screens/HUD/SettingsButton"];
  check(!!gear, `${size.name}: the HUD offers its settings`);
  if (gear) {
    await tap(gear);
    s = await until((x) => x.settings.open && x.buttons["View/Settings/Close"]);
    check(!!s, `${size.name}: the settings panel opens`);
    if (s) {
      layout(s, "settings");
      await tap(s.buttons["View/Settings/Close"]);
      await until((x) => !x.settings.open);
    }
  }
}

// Issue of the held finger: down and steering before a level-up, kept down
// and still through the pause, it steers again once the joystick is back.
async function heldThroughThePause(page, state, until, touch, check, x, y) {
  let s = await state();
  check(s.stick.held, "phone: the drag holds the joystick");
  const level = s.level;
  await page.keyboard.down("l");
  await page.waitForTimeout(100);
  await page.keyboard.up("l");
  s = await until((v) => v.level > level, 150);
  check(!!s, "phone: the level rises at the next catch");
  if (!s) return touch("touchEnd", x, y);
  check(s.banner === s.level, `phone: the level banner shows (level ${s.level})`);
  s = await until((v) => !v.stick.shown, 20) || s;
  const still = s.reaper.position;
  s = await until((v) => v.stick.shown, 80);
  check(!!s, "phone: steering is free again after the pause");
  if (s) {
    const from = s.reaper.position;
    await page.waitForTimeout(800);
    const to = (await state()).reaper.position;
    check(Math.hypot(to[0] - from[0], to[2] - from[2]) > 1,
          `phone: the finger held through the pause steers again (moved ${Math.hypot(to[0] - from[0], to[2] - from[2]).toFixed(2)} from ${still.map((v) => v.toFixed(1))})`);
  }
  await touch("touchEnd", x, y);
  // Catches so far vibrated; with the setting off, later ones do not.
  s = await state();
  const buzzed = await page.evaluate(() => window.__vibrations);
  check(buzzed > 0 && s.settings.vibrations > 0, `phone: catches and the level-up vibrate (${buzzed} times)`);
  await page.touchscreen.tap(...centre(s.buttons["UI/Screens/HUD/SettingsButton"]));
  s = await until((v) => v.buttons["View/Settings/Vibration"]);
  if (!s) return check(false, "phone: the settings panel opens");
  await page.touchscreen.tap(...centre(s.buttons["View/Settings/Vibration"]));
  s = await until((v) => !v.settings.vibration);
  check(!!s, "phone: the vibration setting turns off");
  await page.touchscreen.tap(...centre(s.buttons["View/Settings/Close"]));
  const before = await page.evaluate(() => window.__vibrations);
  const caught = s.catches;
  // The reaper stands where the drag left it, its load nearly full: on a busy
  // machine the next human that fits can take a while to wander by.
  s = await until((v) => v.catches > caught, 300);
  const after = await page.evaluate(() => window.__vibrations);
  check(!!s && after === before, `phone: with vibration off a catch does not vibrate (${before} -> ${after})`);
}

function centre(b) { return [(b[0] + b[2]) / 2, (b[1] + b[3]) / 2]; }

module.exports = { checkSizes, problems };

if (require.main === module) {
  require("./lib/phone").run("layout at phone and tablet sizes", async (t) => {
    const server = await t.server();
    const browser = await t.browser();
    await checkSizes(browser, server.url.replace(/\/$/, ""), t.check);
  });
}
