// Runs every check file in this folder (each *.js here but this one), one after
// another, each as its own process: node web/test/run.js [DIST] [OUT]
// Each gets DIST and OUT as its arguments, and SOULROPE_BINARY (the native
// build's soulrope, for checks that play something back there) in its
// environment. Fails when one fails, takes too long, or when there is none.
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn } = require("child_process");

const dist = path.resolve(process.argv[2] || path.join(__dirname, "..", "dist"));
const out = path.resolve(process.argv[3] || path.join(__dirname, "..", "build"));
const LIMIT_MS = 5 * 60 * 1000;
const env = { ...process.env };
env.SOULROPE_BINARY = env.SOULROPE_BINARY || path.resolve(__dirname, "..", "..", "build", "soulrope");

const files = fs.readdirSync(__dirname).filter((f) => f.endsWith(".js") && f !== "run.js").sort((a, b) =>
  // The main check first: it says soonest whether the build works at all.
  (b === "browser-test.js") - (a === "browser-test.js") || a.localeCompare(b));

function runOne(file) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(process.execPath, [path.join(__dirname, file), dist, out], { stdio: "inherit", env });
    const timer = setTimeout(() => {
      console.log(`FAIL ${file} took over ${LIMIT_MS / 1000} s`);
      child.kill("SIGKILL");
    }, LIMIT_MS);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ file, ok: code === 0, how: code ?? signal, seconds: (Date.now() - started) / 1000 });
    });
  });
}

(async () => {
  if (files.length === 0) {
    console.log("FAIL no check files in web/test");
    process.exit(1);
  }
  const results = [];
  for (const f of files) results.push(await runOne(f));
  console.log("");
  for (const r of results) console.log(`${r.ok ? "ok  " : "FAIL"} ${r.file} (${r.seconds.toFixed(1)} s${r.ok ? "" : ", exit " + r.how})`);
  const failed = results.filter((r) => !r.ok).length;
  console.log(failed ? `${failed} of ${results.length} browser check files failed` : `all ${results.length} browser check files passed`);
  process.exit(failed ? 1 : 0);
})();
