// The web build's files against the native command line's: for every case the same input,
// settings and output name go through `lumadrift apply` and through the page's driver, and
// the output file, the recorded settings, the exit status and the messages must be the same
// bytes. Damaged inputs must fail the same way, with the same message.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import { loadModule, makeFixtures, runNative, settingSets } from "./fixtures.mjs";

// LUMADRIFT_WEB_BUILD=threads: the threaded module of a cross-origin isolated page.
const threads = process.env.LUMADRIFT_WEB_BUILD === "threads";
const fixtures = makeFixtures();
const ld = await loadModule({ threads });
ld.FS.mkdir("/w");
ld.FS.chdir("/w");

// Both sides in a folder of their own with the same relative names, so messages match.
const nativeDir = path.join(path.dirname(fixtures), threads ? "identity-threads" : "identity");
fs.rmSync(nativeDir, { recursive: true, force: true });
fs.mkdirSync(nativeDir, { recursive: true });

function wasmApply(input, output, preset, quality, scalar) {
  ld.FS.writeFile(input, fs.readFileSync(path.join(fixtures, input)));
  if (preset) ld.FS.writeFile("case.ldp", preset.text);
  ld._ld_force_scalar(scalar ? 1 : 0);
  const status = ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
    [input, output, preset ? "case.ldp" : "", quality ?? -1, "record.ldp"]);
  ld._ld_force_scalar(0);
  const read = (f) => { try { return Buffer.from(ld.FS.readFile(f)); } catch { return null; } };
  const r = { status, stderr: ld.messages(), file: read(output), record: read("record.ldp") };
  for (const f of [input, output, "record.ldp"]) try { ld.FS.unlink(f); } catch { /* not written */ }
  return r;
}

function nativeApply(input, output, preset, quality, scalar) {
  fs.copyFileSync(path.join(fixtures, input), path.join(nativeDir, input));
  if (preset) fs.writeFileSync(path.join(nativeDir, "case.ldp"), preset.text);
  const args = ["apply", input, output, "--overwrite", "--record", "record.ldp"];
  if (preset) args.push("--preset", "case.ldp");
  if (quality !== undefined) args.push("--quality", String(quality));
  const saved = process.env.LUMADRIFT_SIMD;
  if (scalar) process.env.LUMADRIFT_SIMD = "scalar";
  const run = runNative(args, nativeDir);
  if (scalar) { if (saved === undefined) delete process.env.LUMADRIFT_SIMD; else process.env.LUMADRIFT_SIMD = saved; }
  const read = (f) => (fs.existsSync(path.join(nativeDir, f)) ? fs.readFileSync(path.join(nativeDir, f)) : null);
  const r = { status: run.status, stderr: run.stderr, file: read(output), record: read("record.ldp") };
  for (const f of [input, output, "record.ldp"]) fs.rmSync(path.join(nativeDir, f), { force: true });
  return r;
}

function same(input, output, { set = "defaults", quality, scalar = false } = {}) {
  const preset = set === "defaults" ? null : { text: settingSets[set] };
  const web = wasmApply(input, output, preset, quality, scalar);
  const native = nativeApply(input, output, preset, quality, scalar);
  assert.equal(web.status, native.status, `exit status; web said: ${web.stderr}`);
  assert.equal(web.stderr, native.stderr, "messages");
  assert.ok(native.status !== 0 || native.file, "the native run wrote its file");
  assert.ok(web.file === null ? native.file === null : native.file && web.file.equals(native.file),
    `${output}: ${web.file?.length ?? "no"} bytes from the web build, ${native.file?.length ?? "no"} native`);
  assert.ok(web.record === null ? native.record === null : native.record && web.record.equals(native.record),
    "recorded settings");
  return web;
}

// Every input with its own format out, for each setting set.
const inputs = ["photo.jpg", "coffee.png", "rgba.png", "grey.png", "deep.png", "deep.tif", "photo.webp"];
for (const input of inputs)
  for (const set of Object.keys(settingSets))
    test(`${input} with ${set}`, () => { same(input, "out" + path.extname(input), { set }); });

// Across formats and output choices, with the metadata the formats can hold.
const crossings = [
  ["photo.jpg", "out.png", {}], ["photo.jpg", "out.webp", {}], ["photo.jpg", "out.tif", {}],
  ["photo.jpg", "out.jpg", { quality: 80 }], ["photo.jpg", "out.webp", { quality: 75 }],
  ["rgba.png", "out.jpg", {}], ["rgba.png", "out.tif", {}], ["rgba.png", "out.webp", { quality: 60 }],
  ["deep.png", "out.tif", {}], ["deep.tif", "out.png", {}], ["grey.png", "out.jpg", {}],
  ["photo.webp", "out.png", {}], ["coffee.png", "out.ppm", {}], ["coffee.png", "out.pam", {}],
];
for (const [input, output, options] of crossings)
  test(`${input} to ${output}${options.quality ? ` at quality ${options.quality}` : ""}`, () => {
    same(input, output, { set: "all", ...options });
  });

// The straightforward loops give the same files as the vector ones, on both sides.
for (const set of ["all", "hisharp-r4", "smooth-r30"])
  test(`photo.jpg with ${set}, straightforward loops`, () => { same("photo.jpg", "out.png", { set, scalar: true }); });

test("the output keeps EXIF, XMP and ICC", () => {
  const web = same("photo.jpg", "out.jpg", { set: "odd" });
  const text = web.file.toString("latin1");
  assert.ok(text.includes("Lumadrift Test Camera"), "EXIF Make");
  assert.ok(text.includes("<rdf:li>Web Test</rdf:li>"), "XMP creator");
  assert.ok(text.includes("ICC_PROFILE\0") && text.includes("acsp"), "ICC profile");
});

// Damaged and wrong inputs: the same clear message and status, no file.
for (const input of ["damaged.jpg", "damaged.png", "notaphoto.png"])
  test(`${input} fails as on the command line`, () => {
    const web = same(input, "out.png", { set: "tone" });
    assert.equal(web.status, 1);
    assert.match(web.stderr, new RegExp(`^lumadrift: ${input.replace(".", "\\.")}: `));
    assert.equal(web.file, null);
  });

test("a preset with unknown keys and values out of range warns the same way", () => {
  settingSets.warned = "ShadowAmount=90;\nShadowAmout=10;\nGamma=lots;\nSmoothRadius=2.5;\n";
  const web = same("coffee.png", "out.png", { set: "warned" });
  assert.match(web.stderr, /warning/);
});

test(threads ? "the threaded module shares its passes among the cores" : "the one-thread module uses one", () => {
  assert.equal(ld._ld_threads(), threads ? Math.min(os.cpus().length, 64) : 1);
});
