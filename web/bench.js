// The first visit on a weak phone, measured (by hand; not part of the tests):
//   node web/bench.js [DIST] [--seconds 60] [--dpr 3] [--cpu 4] [--fixed-resolution] [--json]
//                     [--trace FILE [--trace-seconds 5]]
// Debian's Chromium, headless, on an emulated phone (390x844 CSS px, the given
// pixel ratio, touch), its network held to 1.6 Mbit/s down with a 150 ms round
// trip and its CPU slowed 4x through the DevTools protocol. Reports:
//   - a first visit (empty caches): the bytes the server sent, against the
//     gzipped size of the whole build, and when the first game frame was drawn;
//   - a repeat visit (a new tab, the service worker in place): the first frame;
//   - SECONDS of steering in a circle: the frame interval's median and 95th
//     percentile, and where the resolution scale ended;
//   - with --trace, a DevTools trace of the first seconds of steering (GPU,
//     compositor, display and the page's main thread) written to FILE, for
//     chrome://tracing or Perfetto, with a summary of where each frame went
//     and each step's median and 95th percentile over the traced frames.
// Goals: first-visit bytes within 1.05x the gzipped build, first frame within
// 2.5 s, repeat visit within 0.6 s, steering median within 17 ms and p95 25 ms.
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const { startServer, launchBrowser, PHONE_AGENT } = require("./test/lib/phone");

function parse(argv) {
  const o = { dist: path.join(__dirname, "dist"), seconds: 60, dpr: 3, cpu: 4, fixed: false, json: false,
             trace: null, traceSeconds: 5 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const num = () => {
      const v = Number(argv[++i]);
      if (!(v > 0)) throw new Error(`${a}: expected a positive number, got ${JSON.stringify(argv[i])}`);
      return v;
    };
    if (a === "--seconds") o.seconds = num();
    else if (a === "--dpr") o.dpr = num();
    else if (a === "--cpu") o.cpu = num();
    else if (a === "--fixed-resolution") o.fixed = true;
    else if (a === "--json") o.json = true;
    else if (a === "--trace") {
      if (i + 1 >= argv.length) throw new Error("--trace: expected a file name");
      o.trace = path.resolve(argv[++i]);
    } else if (a === "--trace-seconds") o.traceSeconds = num();
    else if (a.startsWith("--")) throw new Error(`unknown option ${a}`);
    else o.dist = a;
  }
  o.dist = path.resolve(o.dist);
  return o;
}

// What `gzip -9` makes of every file the build serves: the build's own size.
function gzippedBuild(dist) {
  let total = 0;
  for (const f of fs.readdirSync(dist)) {
    if (/\.(gz|br)$/.test(f) || !fs.statSync(path.join(dist, f)).isFile()) continue;
    total += zlib.gzipSync(fs.readFileSync(path.join(dist, f)), { level: 9 }).length;
  }
  return total;
}

function quantile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN;
}

// Marks when the game's first frame has been drawn (the first animation frame
// after the game says it is ready) and records every frame's interval.
function recorder() {
  const raf = window.requestAnimationFrame.bind(window);
  let drawn;
  window.__bench = { firstFrame: null, intervals: null, last: 0, drawn: new Promise((r) => { drawn = r; }) };
  window.requestAnimationFrame = (cb) => raf((ts) => {
    cb(ts);
    const b = window.__bench, now = performance.now();
    if (b.firstFrame === null && window.soulrope && window.soulrope.ready) {
      b.firstFrame = now;
      drawn();
    }
    if (b.intervals) b.intervals.push(now - b.last);
    b.last = now;
  });
}

async function phonePage(context, o) {
  const page = await context.newPage();
  await page.addInitScript(recorder);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.emulateNetworkConditions", {
    offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8,
  });
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: o.cpu });
  return { page, cdp };
}

// When the first frame came, in seconds since the navigation, with the page's
// own marks on the way (script run, wasm compiled, game ready) where it has them.
// Until then the page is left alone: Playwright's own waiting (waitForFunction,
// evaluate, even goto's wait for the load event) first injects a script of its
// own, whose parse on the throttled main thread landed between the wasm's
// compile and its start. A bare DevTools evaluate of a promise costs nothing.
async function firstFrame(page, cdp, url) {
  await page.goto(url, { waitUntil: "commit" });
  const expression = `window.__bench.drawn.then(() => {
    const marks = {};
    for (const m of performance.getEntriesByType("mark"))
      if (m.name.startsWith("soulrope-")) marks[m.name.slice(9)] = +(m.startTime / 1000).toFixed(3);
    return { s: window.__bench.firstFrame / 1000, marks };
  })`;
  const until = Date.now() + 120000;
  for (;;) {
    // Until the new document's context is there, the old one answers, or none does.
    const r = await cdp.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }).catch((e) => ({ error: e }));
    if (r.result && r.result.type === "object" && !r.exceptionDetails) return r.result.value;
    if (Date.now() > until) throw new Error(`no first frame within 120 s: ${r.error || JSON.stringify(r.exceptionDetails || r.result)}`);
    await new Promise((done) => setTimeout(done, 20));
  }
}
const steps = (f) => Object.entries(f.marks).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(", ");

// A trace of every process, from the browser's own DevTools session.
const TRACE_CATEGORIES = ["gpu", "cc", "viz", "v8", "devtools.timeline", "disabled-by-default-devtools.timeline",
                          "disabled-by-default-devtools.timeline.frame", "blink", "toplevel", "benchmark"];
async function startTrace(browser) {
  const cdp = await browser.newBrowserCDPSession();
  await cdp.send("Tracing.start", { transferMode: "ReturnAsStream", traceConfig: { includedCategories: TRACE_CATEGORIES } });
  const t = { done: false };
  t.stop = async (file) => {
    t.done = true;
    const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
    await cdp.send("Tracing.end");
    const { stream } = await complete;
    const parts = [];
    for (;;) {
      const c = await cdp.send("IO.read", { handle: stream, size: 1 << 20 });
      parts.push(c.base64Encoded ? Buffer.from(c.data, "base64").toString() : c.data);
      if (c.eof) break;
    }
    await cdp.send("IO.close", { handle: stream });
    const text = parts.join("");
    fs.writeFileSync(file, text);
    return summarizeTrace(JSON.parse(text));
  };
  return t;
}

// Where the traced time went: each thread's busiest top-level slices, in ms
// per frame the page drew (nested slices are counted inside their parents).
function summarizeTrace(trace) {
  const events = Array.isArray(trace) ? trace : trace.traceEvents;
  const names = new Map();
  for (const e of events)
    if (e.ph === "M" && e.name === "thread_name") names.set(`${e.pid}:${e.tid}`, e.args.name);
  const open = new Map(), depth = new Map(), sums = new Map();
  let frames = 0, t0 = Infinity, t1 = -Infinity;
  const add = (key, name, dur) => {
    const k = `${names.get(key) || key} | ${name}`;
    const s = sums.get(k) || { ms: 0, n: 0 };
    s.ms += dur / 1000;
    s.n++;
    sums.set(k, s);
  };
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.ts) { t0 = Math.min(t0, e.ts); t1 = Math.max(t1, e.ts); }
    if (e.name === "FireAnimationFrame" && (e.ph === "X" || e.ph === "B")) frames++;
    if (e.ph === "X") {
      // Complete slices come in order of their start; nested ones lie inside the last open one.
      const stack = depth.get(key) || [];
      while (stack.length && stack[stack.length - 1] <= e.ts) stack.pop();
      if (!stack.length) add(key, e.name, e.dur || 0);
      stack.push(e.ts + (e.dur || 0));
      depth.set(key, stack);
    } else if (e.ph === "B") {
      const stack = open.get(key) || [];
      stack.push(e);
      open.set(key, stack);
    } else if (e.ph === "E") {
      const stack = open.get(key) || [];
      const b = stack.pop();
      if (b && !stack.length) add(key, b.name, e.ts - b.ts);
    }
  }
  const perFrame = Math.max(1, frames);
  const top = [...sums.entries()].sort((a, b) => b[1].ms - a[1].ms).slice(0, 30)
    .map(([k, s]) => ({ slice: k, msPerFrame: +(s.ms / perFrame).toFixed(2), count: s.n }));
  return { seconds: +((t1 - t0) / 1e6).toFixed(2), frames, top, steps: frameSteps(events, names) };
}

// The steps of a frame, each summed over the frame (from one animation frame
// callback to the next) and given as its median and 95th percentile over the
// frames. Once a frame fits in a vsync its interval reads 16.7 ms however much
// room is left; these show the room, and stay steadier than the intervals
// when other work shares the machine.
const FRAME_STEPS = [
  ["page's callback", "CrRendererMain", "FireAnimationFrame"],
  ["main thread's frame", "CrRendererMain", "ProxyMain::BeginMainFrame"],
  ["wait for the canvas", "CrRendererMain", "GLES2::ReadPixels"],
  ["GPU process busy", "CrGpuMain", "CommandBufferService:PutChanged"],
];
function frameSteps(events, names) {
  const starts = events.filter((e) => e.ph === "X" && e.name === "FireAnimationFrame").map((e) => e.ts).sort((a, b) => a - b);
  if (starts.length < 3) return [];
  const frameOf = (ts) => {
    let lo = 0, hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= ts) lo = mid; else hi = mid - 1;
    }
    return starts[lo] <= ts ? lo : -1;
  };
  return FRAME_STEPS.map(([label, thread, name]) => {
    // The last frame may be cut off by the trace's end: only whole frames count.
    const ms = new Array(starts.length - 1).fill(0);
    for (const e of events) {
      if (e.ph !== "X" || e.name !== name || names.get(`${e.pid}:${e.tid}`) !== thread) continue;
      const f = frameOf(e.ts);
      if (f >= 0 && f < ms.length) ms[f] += (e.dur || 0) / 1000;
    }
    ms.sort((a, b) => a - b);
    return { step: label, medianMs: +quantile(ms, 0.5).toFixed(2), p95Ms: +quantile(ms, 0.95).toFixed(2) };
  });
}

async function main() {
  const o = parse(process.argv.slice(2));
  if (!fs.existsSync(path.join(o.dist, "index.html"))) throw new Error(`${o.dist} has no index.html: build it with web/build.sh`);
  const server = await startServer(o.dist);
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: o.dpr, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT,
    });
    const url = `${server.url}?seed=4${o.fixed ? "&fixed-resolution" : ""}`;
    const r = { dist: o.dist, dpr: o.dpr, cpu: o.cpu, adaptive: !o.fixed, gzippedBuild: gzippedBuild(o.dist) };

    // A first visit: the page, then the worker keeping the files.
    const first = await phonePage(context, o);
    const f1 = await firstFrame(first.page, first.cdp, url);
    r.firstFrameS = f1.s;
    r.firstVisitMarks = f1.marks;
    await first.page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null,
                                     null, { timeout: 60000 }).catch(() => {});
    await first.page.waitForTimeout(2000);  // anything the worker still fetches
    r.firstVisitBytes = server.requests.reduce((a, q) => a + q.bytes, 0);
    r.firstVisitRequests = server.requests.length;
    r.bytesRatio = r.firstVisitBytes / r.gzippedBuild;
    await first.page.close();

    // A repeat visit: a new tab, as when the player comes back.
    const repeat = await phonePage(context, o);
    const f2 = await firstFrame(repeat.page, repeat.cdp, url);
    r.repeatFirstFrameS = f2.s;
    r.repeatVisitMarks = f2.marks;
    const page = repeat.page;

    // Steering: a finger held down and turned in a circle, a point every 100 ms.
    const touch = (type, x, y) => repeat.cdp.send("Input.dispatchTouchEvent",
      { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });
    const cx = 195, cy = 600;
    await touch("touchStart", cx, cy);
    await page.evaluate(() => { window.__bench.intervals = []; });
    const tracing = o.trace ? await startTrace(browser) : null;
    const traceUntil = Date.now() + o.traceSeconds * 1000;
    const until = Date.now() + o.seconds * 1000;
    for (let i = 0; Date.now() < until; i++) {
      const a = i * 0.05;
      await touch("touchMove", cx + 60 * Math.cos(a), cy + 60 * Math.sin(a));
      await page.waitForTimeout(100);
      if (tracing && !tracing.done && Date.now() >= traceUntil) r.trace = await tracing.stop(o.trace);
    }
    if (tracing && !tracing.done) r.trace = await tracing.stop(o.trace);
    const intervals = (await page.evaluate(() => window.__bench.intervals.splice(0))).slice(1).sort((x, y) => x - y);
    await touch("touchEnd", cx, cy);
    r.frames = intervals.length;
    r.frameMedianMs = quantile(intervals, 0.5);
    r.frameP95Ms = quantile(intervals, 0.95);
    const state = await page.evaluate(() => window.soulrope.state());
    r.scale = state.view && state.view.scale;
    r.gameFrameIntervalMs = state.view && state.view.frameIntervalMs;
    r.moved = state.reaper && state.reaper.position;

    if (o.json) {
      console.log(JSON.stringify(r));
    } else {
      const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
      const mark = (ok) => (ok ? "ok  " : "over");
      const f1Steps = Object.keys(r.firstVisitMarks).length ? `; ${steps({ marks: r.firstVisitMarks })}` : "";
      const f2Steps = Object.keys(r.repeatVisitMarks).length ? `; ${steps({ marks: r.repeatVisitMarks })}` : "";
      console.log(`${o.dist}, DPR ${o.dpr}, CPU ${o.cpu}x, 1.6 Mbit/s, 150 ms RTT, ${o.fixed ? "fixed" : "adaptive"} resolution`);
      console.log(`${mark(r.bytesRatio <= 1.05)} first visit: ${kb(r.firstVisitBytes)} in ${r.firstVisitRequests} requests, ` +
                  `${r.bytesRatio.toFixed(2)}x the gzipped build (${kb(r.gzippedBuild)}; goal 1.05x)`);
      console.log(`${mark(r.firstFrameS <= 2.5)} first visit: first frame at ${r.firstFrameS.toFixed(2)} s (goal 2.5 s)${f1Steps}`);
      console.log(`${mark(r.repeatFirstFrameS <= 0.6)} repeat visit: first frame at ${r.repeatFirstFrameS.toFixed(2)} s (goal 0.6 s)${f2Steps}`);
      console.log(`${mark(r.frameMedianMs <= 17)} steering ${o.seconds} s: median frame ${r.frameMedianMs.toFixed(1)} ms (goal 17)`);
      console.log(`${mark(r.frameP95Ms <= 25)} steering ${o.seconds} s: 95th percentile ${r.frameP95Ms.toFixed(1)} ms (goal 25), ${r.frames} frames`);
      if (r.trace) {
        console.log(`     trace: ${o.trace}, ${r.trace.frames} frames in ${r.trace.seconds} s; ms per frame, top-level slices:`);
        for (const x of r.trace.top) console.log(`       ${x.msPerFrame.toFixed(2).padStart(6)}  ${x.slice} (${x.count})`);
        if (r.trace.steps.length) console.log("     per frame, median (95th percentile): " +
          r.trace.steps.map((x) => `${x.step} ${x.medianMs.toFixed(2)} (${x.p95Ms.toFixed(2)}) ms`).join(", "));
      }
      if (r.scale) console.log(`     scale at the end: buffer ${r.scale.buffer.toFixed(2)}, world ${r.scale.world.toFixed(2)} px per point (floor ${r.scale.floor}, ceiling ${r.scale.ceiling}), ${r.scale.changes} changes`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  for (const p of server.problems) console.error(`bench.js: ${p}`);
}

main().catch((e) => {
  console.error(`bench.js: ${e && e.message ? e.message : e}`);
  process.exit(1);
});
