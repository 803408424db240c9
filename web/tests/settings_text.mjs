// Settings text written and read by the web build equals the native build's. Its C++ library
// has no floating-point to_chars/from_chars, so the store writes and reads reals another way
// there: presets full of awkward numbers go through `lumadrift settings` and through the
// driver (the text a run starts from, with its warnings), and through a whole run whose
// recorded settings (written by the module's own store) must be the same bytes too.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { loadModule, makeFixtures, runNative } from "./fixtures.mjs";

const fixtures = makeFixtures();
const ld = await loadModule();
ld.FS.mkdir("/w");
ld.FS.chdir("/w");
const dir = path.join(path.dirname(fixtures), "settings-text");
fs.mkdirSync(dir, { recursive: true });

// Each real key gets each of these (integers are read by other code, but get a few too).
const reals = ["ShadowClip", "HilightClip", "HiSharpRadius", "ShSharpRadius", "SmoothRadius"];
const awkward = [
  "0", "-0", "-0.0", "1", "0.1", "0.123456789", "2.000000005", "2.0000000049999", "0.000000005", "1e-9", "5e-9",
  "1.5e1", "+.5e1", ".5", "7.", "1e", "1e+", "2e-3x", "0x1p3", "0X10", "inf", "-inf", "nan", "1e308", "1.7976931348623157e308",
  "1.8e308", "1e400", "-1e400", "1e-310", "4.9e-324", "1e-400", "123456789012345678901234567890", "  \t 3.25",
  "3,25", "1_000", "9".repeat(320), "0." + "0".repeat(330) + "1", "12.345678905", "12.345678915", "-7.777777775",
];
const integers = ["ShadowAmount", "Gamma", "ShSharpAmount"];
const intValues = ["12", "-12", "+7", "3.9", "99999999999", "-99999999999", "0x10", "  42", "4e2", ""];

function both(text) {
  fs.writeFileSync(path.join(dir, "p.ldp"), text);
  const native = runNative(["settings", "--preset", "p.ldp"], dir);
  ld.FS.writeFile("p.ldp", text);
  const webText = ld.UTF8ToString(ld.ccall("ld_settings_text", "number", ["string"], ["p.ldp"]));
  const webErr = ld.messages();
  return { native, webText, webErr };
}

for (const key of reals)
  test(`${key}: every awkward real reads and writes as natively`, () => {
    for (const value of awkward) {
      const { native, webText, webErr } = both(`${key}=${value};\n`);
      assert.equal(webText, native.stdout, `${key}=${value}`);
      assert.equal(webErr, native.stderr, `${key}=${value}: warnings`);
    }
  });

test("integers read and write as natively", () => {
  for (const key of integers)
    for (const value of intValues) {
      const { native, webText, webErr } = both(`${key}=${value};\n`);
      assert.equal(webText, native.stdout, `${key}=${value}`);
      assert.equal(webErr, native.stderr, `${key}=${value}: warnings`);
    }
});

// The module's store writes what it recorded: the record of a run with awkward reals.
test("the module records the same settings text", () => {
  fs.copyFileSync(path.join(fixtures, "coffee.png"), path.join(dir, "in.png"));
  ld.FS.writeFile("in.png", fs.readFileSync(path.join(fixtures, "coffee.png")));
  const values = ["0.123456789", "2.0000000049999", "1e-9", "12.345678905", "7.", "+.5e1", "0x1p3", "3,25"];
  for (const value of values) {
    const text = reals.map((k) => `${k}=${value};\n`).join("") + "SmoothAmount=10;\nShSharpAmount=50;\n";
    fs.writeFileSync(path.join(dir, "p.ldp"), text);
    ld.FS.writeFile("p.ldp", text);
    const native = runNative(["apply", "in.png", "out.ppm", "--preset", "p.ldp", "--record", "rec.ldp", "--overwrite"], dir);
    const status = ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
      ["in.png", "out.ppm", "p.ldp", -1, "rec.ldp"]);
    const webErr = ld.messages();
    assert.equal(status, native.status, `${value}: ${webErr}`);
    assert.equal(webErr, native.stderr, `${value}: messages`);
    if (native.status === 0) {
      assert.equal(Buffer.from(ld.FS.readFile("rec.ldp")).toString(), fs.readFileSync(path.join(dir, "rec.ldp"), "utf8"),
        `${value}: record`);
      assert.ok(Buffer.from(ld.FS.readFile("out.ppm")).equals(fs.readFileSync(path.join(dir, "out.ppm"))), `${value}: pixels`);
    }
  }
});
