// The view's pixels: the page shows a photo turned as its EXIF Orientation says, while the
// passes and the downloaded file keep the pixels as stored. Every orientation against the
// stored picture, pixel for pixel, and the file's own tag read from a real JPEG.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { loadModule, makeFixtures } from "./fixtures.mjs";

const fixtures = makeFixtures();
const ld = await loadModule();

// ld_decode of a file with the orientation given (0: the file's own); the shown RGBA.
function decode(file, orientation) {
  ld.FS.writeFile("/in.jpg", fs.readFileSync(path.join(fixtures, file)));
  assert.equal(ld.ccall("ld_decode", "number", ["string", "number", "number"], ["/in.jpg", 0, orientation]), 0,
    ld.messages());
  const w = ld._ld_width(), h = ld._ld_height();
  const shown = { w, h, orientation: ld._ld_orientation(),
                  rgba: new Uint32Array(ld.HEAPU8.slice(ld._ld_pixels(), ld._ld_pixels() + w * h * 4).buffer) };
  ld._ld_release();
  return shown;
}

const stored = decode("photo.jpg", 1);
const { w: W, h: H } = stored;
const at = (x, y) => stored.rgba[y * W + x];

// What each Orientation value says: the side of the view the stored first row is on, and the
// side the stored first column is on.
const cases = [
  [1, "top", "left"], [2, "top", "right"], [3, "bottom", "right"], [4, "bottom", "left"],
  [5, "left", "top"], [6, "right", "top"], [7, "right", "bottom"], [8, "left", "bottom"],
];
for (const [orientation, row0, column0] of cases)
  test(`orientation ${orientation}: the first row on the ${row0}, the first column on the ${column0}`, () => {
    const shown = decode("photo.jpg", orientation);
    assert.equal(shown.orientation, orientation);
    const across = row0 === "top" || row0 === "bottom";  // rows stay rows
    assert.deepEqual([shown.w, shown.h], across ? [W, H] : [H, W]);
    for (let sy = 0; sy < H; sy++)
      for (let sx = 0; sx < W; sx++) {
        const x = across ? (column0 === "left" ? sx : W - 1 - sx) : (row0 === "left" ? sy : H - 1 - sy);
        const y = across ? (row0 === "top" ? sy : H - 1 - sy) : (column0 === "top" ? sx : W - 1 - sx);
        if (shown.rgba[y * shown.w + x] !== at(sx, sy)) assert.fail(`stored pixel ${sx}, ${sy} is not shown at ${x}, ${y}`);
      }
  });

test("a photo's own EXIF orientation turns it; none leaves it as stored", () => {
  const turned = decode("turned.jpg", 0);
  assert.equal(turned.orientation, 6);
  assert.deepEqual([turned.w, turned.h], [H, W]);
  assert.deepEqual(turned.rgba, decode("photo.jpg", 6).rgba);
  for (const file of ["photo.jpg", "coffee.png", "deep.tif"]) assert.equal(decode(file, 0).orientation, 1, file);
});
