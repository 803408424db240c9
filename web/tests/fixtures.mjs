// Test photographs for the web tests, made from the bundled coffee picture: JPEG with EXIF,
// XMP and ICC (also one with EXIF orientation 6); PNG with transparency, ICC and EXIF; grey PNG; 16-bit PNG and TIFF; WebP;
// damaged files; a 24-megapixel JPEG. The native command line (its filter switched off) does
// the encoding where a format needs a real encoder, so the fixtures are real files of each
// library, and the metadata is put in by hand so that the test knows exactly what it holds.
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

export const env = {
  site: process.env.LUMADRIFT_SITE,
  native: process.env.LUMADRIFT_NATIVE_CLI,
  data: process.env.LUMADRIFT_DATA,
  artefacts: process.env.LUMADRIFT_ARTEFACTS,
  scratch: process.env.LUMADRIFT_SCRATCH,
};
for (const [k, v] of Object.entries(env))
  if (!v) throw new Error(`LUMADRIFT_${k.toUpperCase()} is not set (run through ctest)`);

const OFF = ["--set", "DynamicEnable=0", "--set", "SharpEnable=0"];

// The command line's note that a result has every pixel of its input names --set options;
// the page, which shows its settings beside the picture, has none, and its messages are
// compared without it.
const UNCHANGED_NOTE = /^lumadrift: [^\n]*: note: every pixel is as it was in the input: [^\n]*\n/gm;

export function runNative(args, cwd) {
  const r = spawnSync(env.native, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });
  if (r.error) throw r.error;
  if (r.status === null) throw new Error(`lumadrift ${args.join(" ")} ended by ${r.signal}`);
  return { status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString().replace(UNCHANGED_NOTE, "") };
}

function nativeOk(args, cwd) {
  const r = runNative(args, cwd);
  if (r.status !== 0) throw new Error(`lumadrift ${args.join(" ")}: ${r.stderr}`);
  return r;
}

// ---- PNG --------------------------------------------------------------------------------
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// samples: one Buffer of rows (big-endian words for 16 bits); colourType 0 grey, 2 RGB, 6 RGBA.
export function png({ width, height, channels, bits, samples, colourType, icc, exif }) {
  const rowBytes = width * channels * (bits / 8);
  const raw = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; y++) samples.copy(raw, y * (rowBytes + 1) + 1, y * rowBytes, (y + 1) * rowBytes);
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = bits;
  ihdr[9] = colourType;
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr)];
  if (icc) parts.push(chunk("iCCP", Buffer.concat([Buffer.from("test\0\0", "latin1"), zlib.deflateSync(icc)])));
  if (exif) parts.push(chunk("eXIf", exif));
  parts.push(chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}

// ---- metadata ---------------------------------------------------------------------------
// An ICC display profile header without tags, as libpng and libjpeg check one, then filler.
export function iccProfile() {
  const p = Buffer.alloc(600);
  p[2] = 0x02; p[3] = 0x58; p[8] = 0x02;
  p.write("mntr", 12, "latin1"); p.write("RGB ", 16, "latin1"); p.write("XYZ ", 20, "latin1");
  p.write("acsp", 36, "latin1");
  Buffer.from([0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d]).copy(p, 68);
  for (let i = 132; i < p.length; i++) p[i] = (i * 7) & 0xff;
  return p;
}

// A little-endian TIFF structure with IFD0: Make, Model, Orientation, DateTime.
export function exifBlock(orientation = 1) {
  const strings = [[0x010f, "Lumadrift Test Camera\0"], [0x0110, "Web 26\0"], [0x0132, "2026:12:31 12:00:00\0"]];
  const entries = strings.length + 1;
  const ifdSize = 2 + entries * 12 + 4;
  let dataAt = 8 + ifdSize;
  const head = Buffer.from([0x49, 0x49, 0x2a, 0, 8, 0, 0, 0]);
  const ifd = Buffer.alloc(ifdSize);
  ifd.writeUInt16LE(entries, 0);
  const data = [];
  const all = [...strings.slice(0, 2), [0x0112, null], strings[2]];
  all.forEach(([tag, text], i) => {
    const at = 2 + i * 12;
    ifd.writeUInt16LE(tag, at);
    if (text === null) {
      ifd.writeUInt16LE(3, at + 2); ifd.writeUInt32LE(1, at + 4); ifd.writeUInt16LE(orientation, at + 8);
    } else {
      ifd.writeUInt16LE(2, at + 2); ifd.writeUInt32LE(text.length, at + 4); ifd.writeUInt32LE(dataAt, at + 8);
      data.push(Buffer.from(text, "latin1"));
      dataAt += text.length;
    }
  });
  return Buffer.concat([head, ifd, ...data]);
}

export const xmpPacket = '<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>' +
  '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">' +
  '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator><rdf:Seq>' +
  "<rdf:li>Web Test</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>" +
  '<?xpacket end="w"?>';

function segment(marker, payload) {
  const h = Buffer.from([0xff, marker, 0, 0]);
  h.writeUInt16BE(payload.length + 2, 2);
  return Buffer.concat([h, payload]);
}
// The JPEG with EXIF (APP1), XMP (APP1) and ICC (APP2) right after its start marker.
export function withJpegMetadata(jpeg, orientation = 1) {
  const exif = segment(0xe1, Buffer.concat([Buffer.from("Exif\0\0", "latin1"), exifBlock(orientation)]));
  const xmp = segment(0xe1, Buffer.concat([Buffer.from("http://ns.adobe.com/xap/1.0/\0", "latin1"), Buffer.from(xmpPacket, "utf8")]));
  const icc = segment(0xe2, Buffer.concat([Buffer.from("ICC_PROFILE\0", "latin1"), Buffer.from([1, 1]), iccProfile()]));
  return Buffer.concat([jpeg.subarray(0, 2), exif, xmp, icc, jpeg.subarray(2)]);
}

// ---- the set ----------------------------------------------------------------------------
function readPam(file) {
  const b = fs.readFileSync(file);
  const end = b.indexOf("ENDHDR\n") + 7;
  const head = b.subarray(0, end).toString("latin1");
  const field = (k) => Number(new RegExp(`${k} (\\d+)`).exec(head)[1]);
  return { width: field("WIDTH"), height: field("HEIGHT"), channels: field("DEPTH"), samples: b.subarray(end) };
}

// What the fixtures are made from: this file and the native command line that encodes them.
// A build tree kept from an older version then makes them again instead of testing stale ones.
function makersDigest() {
  const cli = fs.statSync(env.native);
  return crypto.createHash("sha256")
    .update(fs.readFileSync(new URL(import.meta.url)))
    .update(`${cli.size} ${cli.mtimeMs}`)
    .digest("hex");
}

// Makes the fixtures once per scratch folder and maker; answers their folder.
export function makeFixtures({ big = false } = {}) {
  const dir = path.join(env.scratch, "fixtures");
  fs.mkdirSync(dir, { recursive: true });
  const stamp = path.join(dir, big ? ".made-big" : ".made");
  const digest = makersDigest();
  if (fs.existsSync(stamp) && fs.readFileSync(stamp, "utf8") === digest) return dir;
  const at = (n) => path.join(dir, n);
  nativeOk(["apply", path.join(env.data, "coffee.png"), at("coffee.pam"), ...OFF, "--overwrite", "--quiet"], dir);
  const { width, height, samples } = readPam(at("coffee.pam"));
  fs.copyFileSync(path.join(env.data, "coffee.png"), at("coffee.png"));

  nativeOk(["apply", "coffee.pam", "plain.jpg", ...OFF, "--overwrite", "--quiet"], dir);
  fs.writeFileSync(at("photo.jpg"), withJpegMetadata(fs.readFileSync(at("plain.jpg"))));
  // The same photo as a camera held upright stores it: shown turned 90 degrees clockwise.
  fs.writeFileSync(at("turned.jpg"), withJpegMetadata(fs.readFileSync(at("plain.jpg")), 6));

  const n = width * height;
  const rgba = Buffer.alloc(n * 4), grey = Buffer.alloc(n), deep = Buffer.alloc(n * 6);
  for (let i = 0; i < n; i++) {
    const [r, g, b] = [samples[i * 3], samples[i * 3 + 1], samples[i * 3 + 2]];
    rgba.set([r, g, b, (i % width) * 255 / (width - 1) | 0], i * 4);
    grey[i] = (r * 299 + g * 587 + b * 114 + 500) / 1000 | 0;
    // 16 bits with low bits that are not a copy of the high ones.
    for (let c = 0; c < 3; c++) deep.writeUInt16BE(samples[i * 3 + c] * 257 ^ ((i * 37 + c * 11) & 0xff), i * 6 + c * 2);
  }
  const icc = iccProfile(), exif = exifBlock();
  fs.writeFileSync(at("rgba.png"), png({ width, height, channels: 4, bits: 8, samples: rgba, colourType: 6, icc, exif }));
  fs.writeFileSync(at("grey.png"), png({ width, height, channels: 1, bits: 8, samples: grey, colourType: 0 }));
  fs.writeFileSync(at("deep.png"), png({ width, height, channels: 3, bits: 16, samples: deep, colourType: 2, icc }));
  nativeOk(["apply", "deep.png", "deep.tif", ...OFF, "--overwrite", "--quiet"], dir);
  nativeOk(["apply", "rgba.png", "photo.webp", ...OFF, "--overwrite", "--quiet"], dir);

  const jpeg = fs.readFileSync(at("photo.jpg"));
  fs.writeFileSync(at("damaged.jpg"), jpeg.subarray(0, Math.floor(jpeg.length * 0.4)));
  const pngBytes = fs.readFileSync(at("coffee.png"));
  const broken = Buffer.from(pngBytes);
  broken.fill(0x5a, 200, 4000);  // IDAT bytes replaced: a checksum and inflate error
  fs.writeFileSync(at("damaged.png"), broken);
  fs.writeFileSync(at("notaphoto.png"), Buffer.from("This is a text file with the name of a photo.\n"));

  if (big) {
    // 6000 x 4000 from mirrored tiles of the photo, as the benchmark makes its image.
    const W = 6000, H = 4000, tile = Buffer.alloc(W * H * 3);
    for (let y = 0; y < H; y++) {
      const ty = Math.floor(y / height), sy = ty % 2 ? height - 1 - (y % height) : y % height;
      for (let x = 0; x < W; x++) {
        const tx = Math.floor(x / width), sx = tx % 2 ? width - 1 - (x % width) : x % width;
        samples.copy(tile, (y * W + x) * 3, (sy * width + sx) * 3, (sy * width + sx) * 3 + 3);
      }
    }
    const head = `P7\nWIDTH ${W}\nHEIGHT ${H}\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n`;
    fs.writeFileSync(at("big.pam"), Buffer.concat([Buffer.from(head, "latin1"), tile]));
    nativeOk(["apply", "big.pam", "big-plain.jpg", ...OFF, "--overwrite", "--quiet"], dir);
    fs.writeFileSync(at("big.jpg"), withJpegMetadata(fs.readFileSync(at("big-plain.jpg"))));
    fs.rmSync(at("big.pam"));
    fs.rmSync(at("big-plain.jpg"));
  }
  fs.writeFileSync(stamp, digest);
  return dir;
}

// The settings of the cases, as preset files (the benchmark's cases among them).
export const settingSets = {
  defaults: "",
  tone: "ShadowAmount=50;\nHilightAmount=30;\nAutoColor=1;\nSaturation=10;\nContrast=10;\nMonochromatic=0;\n",
  "sharpen-r1": "DynamicEnable=0;\nShSharpAmount=100;\n",
  "sharpen-r15": "DynamicEnable=0;\nShSharpAmount=100;\nShSharpRadius=15;\n",
  "hisharp-r4": "DynamicEnable=0;\nSharpMethod=1;\nHiSharpAmount=200;\nShSharpAmount=200;\nShSharpRadius=4;\n",
  "smooth-r30": "DynamicEnable=0;\nSmoothAmount=100;\nSmoothRadius=30;\n",
  all: "ShadowAmount=50;\nHilightAmount=30;\nAutoColor=1;\nSaturation=10;\nContrast=10;\nMonochromatic=0;\n" +
    "ShSharpAmount=100;\nSmoothAmount=100;\nSmoothRadius=3;\n",
  odd: "ShadowAmount=33;\nShadowClip=0.7;\nGamma=-40;\nShSharpAmount=250;\nShSharpRadius=2.35;\nShSharpThreshold=4;\n" +
    "SmoothAmount=40;\nSmoothRadius=1.5;\nSmoothThreshold=3;\n",
};

// The module for node, with its messages collected: the one-thread build, or the threaded
// one of a cross-origin isolated page.
export async function loadModule({ threads = false } = {}) {
  const { createRequire } = await import("node:module");
  const require = createRequire(import.meta.url);
  const name = threads ? "lumadrift-threads" : "lumadrift";
  const createLumadrift = require(path.join(env.site, name + ".js"));
  const lines = [];
  const ld = await createLumadrift({
    print: (l) => lines.push(l), printErr: (l) => lines.push(l),
    wasmBinary: fs.readFileSync(path.join(env.site, name + ".wasm")),
  });
  ld.messages = () => lines.splice(0).map((l) => l + "\n").join("");
  // The threaded module's workers, all started with it, would keep node from ending.
  if (threads) for (const w of ld.PThread.unusedWorkers) w.unref();
  return ld;
}
