// What the page shows after a change against what it downloads: the open photo filtered in
// the module's memory (ld_preview) must show exactly the pixels of the lossless file ld_apply
// writes with the same settings, read back as the page reads every photo for the view (8-bit
// RGBA, 16-bit samples rounded, turned as its EXIF says).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { loadModule, makeFixtures, settingSets } from "./fixtures.mjs";

// LUMADRIFT_WEB_BUILD=threads: the threaded module of a cross-origin isolated page.
const fixtures = makeFixtures();
const ld = await loadModule({ threads: process.env.LUMADRIFT_WEB_BUILD === "threads" });
ld.FS.mkdir("/w");
ld.FS.chdir("/w");

function put(name, bytes) { ld.FS.writeFile(name, bytes ?? fs.readFileSync(path.join(fixtures, name))); }

function preset(text) {
  ld.FS.writeFile("case.ldp", text);
  return "case.ldp";
}

// The pixels ld_decode or ld_preview left for the view, and the messages since the last call.
function shown() {
  const w = ld._ld_width(), h = ld._ld_height();
  const rgba = Buffer.from(ld.HEAPU8.slice(ld._ld_pixels(), ld._ld_pixels() + w * h * 4));
  ld._ld_release();
  return { w, h, rgba };
}

// ld_decode: 0 and the view's pixels, or the status and the message.
function decode(file, keep) {
  const status = ld.ccall("ld_decode", "number", ["string", "number", "number"], [file, keep ? 1 : 0, 0]);
  return { status, ...shown(), messages: ld.messages() };
}

function open(name, bytes) {
  put(name, bytes);
  const r = decode(name, true);
  assert.equal(r.status, 0, r.messages);
  return r;
}

function preview(text) {
  const status = ld.ccall("ld_preview", "number", ["string"], [preset(text)]);
  return { status, ...shown(), messages: ld.messages() };
}

// The download of `input` as PNG, which holds every depth and channel losslessly, as the
// view shows it.
function download(input, text) {
  const status = ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
    [input, "out.png", preset(text), -1, ""]);
  if (status !== 0) return { status, messages: ld.messages() };
  ld.messages();
  const r = decode("out.png", false);
  ld.FS.unlink("out.png");
  assert.equal(r.status, 0, r.messages);
  return r;
}

function samePixels(a, b, what) {
  assert.deepEqual([a.w, a.h], [b.w, b.h], `${what}: size`);
  if (!a.rgba.equals(b.rgba)) {
    let i = 0;
    while (a.rgba[i] === b.rgba[i]) i++;
    const p = i >> 2;
    assert.fail(`${what}: pixel ${p % a.w}, ${Math.floor(p / a.w)} sample ${i & 3}: ${a.rgba[i]}, not ${b.rgba[i]}`);
  }
}

// RGB (JPEG, lossy WebP with alpha), RGBA, grey, 16-bit PNG and TIFF, a turned photo.
const inputs = ["photo.jpg", "rgba.png", "grey.png", "deep.png", "deep.tif", "turned.jpg", "photo.webp"];
for (const input of inputs)
  for (const set of ["defaults", "tone", "hisharp-r4", "odd"])
    test(`${input} with ${set}: the preview is the downloaded file's picture`, () => {
      const photo = open(input);
      const seen = preview(settingSets[set]);
      assert.equal(seen.status, 0, seen.messages);
      assert.equal(seen.messages, "");
      samePixels(seen, download(input, settingSets[set]), "preview against the download");
      // Not the photo as opened: the filter did run (defaults change nothing).
      assert.equal(seen.rgba.equals(photo.rgba), set === "defaults", "the preview against the photo as opened");
    });

test("a file that cannot be read leaves the photo before it for the previews", () => {
  open("coffee.png");
  for (const bad of ["damaged.png", "notaphoto.png"]) {
    put(bad);
    const r = decode(bad, true);
    assert.equal(r.status, 1);
    assert.match(r.messages, new RegExp(`^lumadrift: ${bad.replace(".", "\\.")}: `));
  }
  samePixels(preview(settingSets.tone), download("coffee.png", settingSets.tone), "coffee.png after the damaged files");
});

// A 4 x 4 image: too small for the filter. PAM header, then the samples.
const tiny = Buffer.concat([Buffer.from("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", "latin1"),
  Buffer.alloc(48, 0x80)]);
const failures = [
  ["a photo the filter refuses", "tiny.pam", "", null],
  ["settings that cannot be read", "coffee.png", null, "missing.ldp"],
];
for (const [what, input, text, presetFile] of failures)
  test(`${what}: the status and message of the download, nothing shown`, () => {
    open(input, input === "tiny.pam" ? tiny : undefined);
    const run = (fn) => {
      const status = fn(presetFile ?? preset(text));
      return { status, messages: ld.messages(), w: ld._ld_width() };
    };
    const seen = run((p) => ld.ccall("ld_preview", "number", ["string"], [p]));
    const file = run((p) => ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
      [input, "out.png", p, -1, ""]));
    assert.notEqual(seen.status, 0);
    assert.deepEqual([seen.status, seen.messages], [file.status, file.messages]);
    assert.equal(seen.w, 0, "no pixels to show");
  });

test("no photo open: a message, nothing shown", async () => {
  const fresh = await loadModule();
  const status = fresh.ccall("ld_preview", "number", ["string"], [""]);
  assert.equal(status, 1);
  assert.match(fresh.messages(), /no photo is open/);
  assert.equal(fresh._ld_width(), 0);
});
