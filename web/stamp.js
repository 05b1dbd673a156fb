// Writes DIST/sw.js from web/sw.js for the files the page loads:
//   node web/stamp.js DIST FILE...
// Each file's SHA-256 goes into the worker, and the build's name is made from
// them all: any change to any file makes a new worker with a cache of its own.
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

function stamp(dist, names) {
  const files = {};
  for (const name of names) {
    if (name.includes("/") || name.includes('"')) throw new Error(`stamp.js: ${JSON.stringify(name)} is not a plain file name`);
    files[name] = crypto.createHash("sha256").update(fs.readFileSync(path.join(dist, name))).digest("hex");
  }
  const build = "soulrope-" + crypto.createHash("sha256").update(JSON.stringify(files)).digest("hex").slice(0, 12);
  const template = fs.readFileSync(path.join(__dirname, "sw.js"), "utf8");
  if (!template.includes("__BUILD__") || !template.includes("__FILES__")) throw new Error("stamp.js: web/sw.js lost its __BUILD__ or __FILES__");
  fs.writeFileSync(path.join(dist, "sw.js"), template.replace("__BUILD__", build).replace("__FILES__", JSON.stringify(files)));
  return build;
}

if (require.main === module) {
  const [dist, ...names] = process.argv.slice(2);
  if (!dist || names.length === 0) {
    console.error("usage: node web/stamp.js DIST FILE...");
    process.exit(2);
  }
  try {
    console.log(stamp(dist, names));
  } catch (e) {
    console.error(e.message);
    process.exit(1);
  }
}
module.exports = { stamp };
