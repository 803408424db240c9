// The page end to end in headless Chromium (the system's, driven by playwright-core): open
// photos, move settings, compare, keep and reload presets, download, and check every
// downloaded file byte for byte against `lumadrift apply` with the preset the page saved.
// Screenshots of each step go to the artefacts folder; the 24-megapixel case records the
// time from a released slider to the new result there too (timings.json).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";
import { fileURLToPath } from "node:url";

import { env, makeFixtures, runNative } from "./fixtures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(path.join(here, "..", "node_modules", "playwright-core", "index.mjs"));

const fixtures = makeFixtures({ big: true });
const shots = path.join(env.artefacts, "browser");
fs.rmSync(shots, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });
const work = path.join(env.scratch, "browser");
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// The browser: a setting, else chromium on PATH.
function findChromium() {
  if (process.env.LUMADRIFT_CHROMIUM) return process.env.LUMADRIFT_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    const r = spawnSync("sh", ["-c", `command -v ${name}`]);
    if (r.status === 0) return r.stdout.toString().trim();
  }
  throw new Error("no chromium on PATH (scripts/deps.sh installs Debian's); LUMADRIFT_CHROMIUM names another");
}

// The page's server, on a free port of this machine only.
async function serve(isolated = true) {
  const child = spawn("python3",
    [path.join(here, "..", "serve.py"), env.site, "--port", "0", ...(isolated ? [] : ["--no-isolation"])],
    { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, LUMADRIFT_SERVE_QUIET: "1" } });
  const url = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d;
      const m = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`serve.py ended (${code})`)));
  });
  return { url, stop: () => child.kill() };
}

const server = await serve();
let plainServer = null;  // the same folder without the isolation headers, for the one-thread tests
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
const pageErrors = [];
async function newPage() {
  const c = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
  const p = await c.newPage();
  p.on("pageerror", (e) => pageErrors.push(e.message));
  p.on("dialog", (d) => d.accept(d.type() === "prompt" ? "Web test preset" : undefined));
  return [c, p];
}
// The page as the project serves it (cross-origin isolated: the threaded module); the tests
// of the one-thread module switch `page` to one served without the headers.
let [context, page] = await newPage();

let step = 0;
async function shot(name) {
  step += 1;
  await page.screenshot({ path: path.join(shots, `${String(step).padStart(2, "0")}-${name}.png`) });
}

// Waits until the worker has answered at least once more than `before` and nothing waits.
async function settle(before, timeout = 120000) {
  await page.waitForFunction((n) => Number(document.body.dataset.answers || 0) > n && document.body.dataset.idle === "1",
    before, { timeout, polling: 50 });
}
const answers = () => page.evaluate(() => Number(document.body.dataset.answers || 0));

async function open(file) {
  const before = await answers();
  await page.setInputFiles("#file", path.join(fixtures, file));
  await settle(before);
}

// A slider set as a user leaves it (input while dragging, change when let go).
async function slide(key, position, { wait = true } = {}) {
  const before = await answers();
  await page.evaluate(([k, p]) => {
    const s = document.getElementById("s-" + k);
    s.value = String(p);
    s.dispatchEvent(new Event("input", { bubbles: true }));
    s.dispatchEvent(new Event("change", { bubbles: true }));
  }, [key, position]);
  if (wait) await settle(before);
}

// Two changes, the second while the first's pass filters: the view ends with the second's
// result. Answers how many passes were stopped for a newer change meanwhile.
async function twoQuickChanges(key, first, second) {
  const stopped = () => page.evaluate(() => Number(document.body.dataset.superseded || 0));
  const before = await answers(), stoppedBefore = await stopped();
  await slide(key, first, { wait: false });
  await page.waitForFunction(() => document.body.dataset.phase === "1", null, { polling: 10 });
  await slide(key, second, { wait: false });
  await settle(before);
  const shown = await page.evaluate(() => document.body.dataset.shownSettings);
  assert.match(shown, new RegExp(`^${key}=${second};$`, "m"), "the view shows the second change's result");
  return (await stopped()) - stoppedBefore;
}

const build = () => page.evaluate(() => ({ build: document.body.dataset.build, threads: Number(document.body.dataset.threads) }));

async function download(button = "#download") {
  const [d] = await Promise.all([page.waitForEvent("download", { timeout: 300000 }), page.click(button)]);
  const to = path.join(work, d.suggestedFilename());
  await d.saveAs(to);
  return to;
}

// The page's download against `lumadrift apply <input> <same name> --preset <saved .ldp>`.
async function checkDownload(input, quality) {
  const preset = await download("#presetSave");
  const file = await download();
  await page.waitForFunction(() => document.body.dataset.idle === "1");
  const name = path.basename(file);
  const nativeOut = path.join(work, "native-" + name);
  const args = ["apply", path.join(fixtures, input), nativeOut, "--preset", preset, "--overwrite", "--quiet"];
  if (quality !== undefined) args.push("--quality", String(quality));
  const r = runNative(args, work);
  assert.equal(r.status, 0, r.stderr);
  assert.ok(fs.readFileSync(file).equals(fs.readFileSync(nativeOut)),
    `${name}: the page's ${fs.statSync(file).size} bytes differ from lumadrift apply's ${fs.statSync(nativeOut).size}`);
  return file;
}

const statusText = () => page.textContent("#status");
const photoInfo = () => page.textContent("#photoInfo");

test("the page starts with its controls", async () => {
  await page.goto(server.url);
  await page.waitForSelector("body[data-ready='1']");
  assert.match(await statusText(), /Ready/);
  assert.equal(await page.locator("#s-ShadowAmount").getAttribute("max"), "50");
  assert.equal(await page.locator("#s-ShSharpRadius").getAttribute("max"), "150");  // 15 in tenths
  // Served cross-origin isolated: the threaded module, on every core the browser reports.
  const cores = await page.evaluate(() => navigator.hardwareConcurrency);
  assert.deepEqual(await build(), { build: "threads", threads: Math.min(cores, 64) });
  assert.match(await statusText(), cores > 1 ? new RegExp(`${Math.min(cores, 64)} threads`) : /one thread/);
  await shot("empty");
});

test("the Sharpness page shows what the chosen method uses", async () => {
  await page.click("#tabs button:nth-child(2)");
  const seen = () => page.evaluate(() => ({
    legends: [...document.querySelectorAll(".page:not([hidden]) fieldset")].filter((f) => f.offsetParent)
      .map((f) => f.querySelector("legend").textContent),
    tonal: ["ShSharpTonal", "HiSharpTonal"].filter((k) => document.getElementById("s-" + k).offsetParent !== null),
  }));
  // Normal sharpening (the default): one group under its own title, without its tonal width.
  assert.equal(await page.isChecked("text=Normal Sharpening"), true);
  assert.deepEqual(await seen(), { legends: ["Sharpen", "Smoothen"], tonal: [] });
  await shot("sharpness-normal");
  await page.click("text=Highlight/Shadow Sharpening");
  assert.deepEqual(await seen(), { legends: ["Shadow Sharpen", "Highlight Sharpen", "Smoothen"],
                                   tonal: ["ShSharpTonal", "HiSharpTonal"] });
  await shot("sharpness-highlight-shadow");
  await page.click("text=Normal Sharpening");
  assert.deepEqual((await seen()).legends, ["Sharpen", "Smoothen"]);
  await page.click("#tabs button:nth-child(1)");
});

test("a JPEG with EXIF, XMP and ICC: settings, compare, download", async () => {
  await open("photo.jpg");
  assert.match(await photoInfo(), /photo\.jpg: 600 x 400, RGB, 8-bit/);
  await shot("photo-opened");
  await slide("ShadowAmount", 40);
  await slide("HilightAmount", 25);
  await page.click("text=Per Channel Process");
  await page.waitForFunction(() => document.body.dataset.idle === "1");
  await slide("Saturation", 12);
  await shot("photo-dynamic-range");
  await page.click("#tabs button:nth-child(2)");
  await slide("ShSharpAmount", 150);
  // One by keyboard: each arrow key is a completed change.
  const before = await answers();
  await page.focus("#s-ShSharpRadius");
  await page.keyboard.press("ArrowRight");
  await settle(before);
  await shot("photo-sharpness");
  const file = await checkDownload("photo.jpg");
  const bytes = fs.readFileSync(file).toString("latin1");
  assert.ok(bytes.includes("Lumadrift Test Camera") && bytes.includes("Web Test") && bytes.includes("ICC_PROFILE"),
    "EXIF, XMP and ICC kept");
  // Before and after: held, and split.
  const box = await page.locator("#compare").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await shot("photo-compare-held");
  await page.mouse.up();
  await page.check("#split");
  await shot("photo-split");
  await page.uncheck("#split");
  // Zoom in at the middle and pan.
  const view = await page.locator("#drop").boundingBox();
  await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2);
  await page.mouse.wheel(0, -600);
  await page.mouse.down();
  await page.mouse.move(view.x + view.width / 2 + 120, view.y + view.height / 2 + 60);
  await page.mouse.up();
  await shot("photo-zoomed");
  await page.click("#fit");
});

test("a photo with EXIF orientation 6: shown upright, downloaded with its pixels and tag as stored", async () => {
  await open("turned.jpg");
  assert.match(await photoInfo(), /turned\.jpg: 400 x 600, RGB, 8-bit, shown turned \(EXIF orientation 6\)/);
  await slide("ShadowAmount", 35);
  await shot("turned-photo");
  const file = await checkDownload("turned.jpg");
  const bytes = fs.readFileSync(file);
  // Orientation 6 in the EXIF block, little-endian: tag 0x0112, SHORT, one value.
  assert.ok(bytes.includes(Buffer.from([0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0])), "the orientation tag kept");
  await open("photo.jpg");
});

test("other formats out: WebP lossy, PNG, TIFF", async () => {
  await page.selectOption("#format", "webp");
  await page.fill("#quality", "70");
  await checkDownload("photo.jpg", 70);
  await page.fill("#quality", "");
  for (const format of ["png", "tif"]) {
    await page.selectOption("#format", format);
    await checkDownload("photo.jpg");
  }
  await page.selectOption("#format", "");
});

// The settings stay from photo to photo: each case moves the slider somewhere new.
[["rgba.png", /RGB with transparency, 8-bit/], ["grey.png", /grey, 8-bit/], ["deep.png", /RGB, 16-bit/],
  ["deep.tif", /RGB, 16-bit/], ["photo.webp", /transparency, 8-bit/]].forEach(([input, kind], i) =>
  test(`${input}: opened, filtered and downloaded as lumadrift apply writes it`, async () => {
    await open(input);
    assert.match(await photoInfo(), kind);
    await slide("ShSharpAmount", 80 + 20 * i);
    await shot(input.replace(".", "-"));
    await checkDownload(input);
  }));

test("a damaged file: a clear message, the photo before it still there", async () => {
  await open("coffee.png");
  await slide("SmoothAmount", 60);
  const good = await checkDownload("coffee.png");
  // One more under the open photo's own name.
  fs.mkdirSync(path.join(work, "same"), { recursive: true });
  fs.copyFileSync(path.join(fixtures, "damaged.png"), path.join(work, "same", "coffee.png"));
  for (const bad of ["damaged.jpg", "notaphoto.png", "same/coffee.png"]) {
    const before = await answers();
    await page.setInputFiles("#file", bad.startsWith("same/") ? path.join(work, bad) : path.join(fixtures, bad));
    await settle(before);
    assert.match(await statusText(), new RegExp(`^lumadrift: ${path.basename(bad).replace(".", "\\.")}: `));
    assert.match(await photoInfo(), /^coffee\.png: 600 x 400/);
    await shot(bad.replace("/", "-").replace(".", "-"));
  }
  assert.ok(fs.readFileSync(await download()).equals(fs.readFileSync(good)), "the photo before it is still the one downloaded");
  assert.deepEqual(pageErrors, []);
});

test("presets: kept in the browser across a reload, saved and opened as .ldp", async () => {
  await slide("Gamma", -35);
  await page.click("#presetStore");
  const saved = await download("#presetSave");
  assert.match(fs.readFileSync(saved, "utf8"), /^Gamma=-35;$/m);
  await page.reload();
  await page.waitForSelector("body[data-ready='1']");
  assert.equal(await page.inputValue("#s-Gamma"), "0");
  await page.selectOption("#presetList", "Web test preset");
  let before = await answers();
  await page.click("#presetApply");
  await settle(before);
  assert.equal(await page.inputValue("#s-Gamma"), "-35");
  await page.click("#defaults");
  assert.equal(await page.inputValue("#s-Gamma"), "0");
  fs.writeFileSync(path.join(work, "mine.ldp"), "Gamma=20;\nShadowAmount=10;\nNoSuchKey=1;\n");
  before = await answers();
  await page.setInputFiles("#presetFile", path.join(work, "mine.ldp"));
  await settle(before);
  assert.equal(await page.inputValue("#s-Gamma"), "20");
  // The warning names the file the user chose, not where the page keeps its copy.
  const warned = await page.textContent("#messages");
  assert.match(warned, /mine\.ldp: .*NoSuchKey/);
  assert.doesNotMatch(warned, /\/work\/|\/presets\//);
  await shot("presets");
});

// The time from a released slider to its result on 24 megapixels, for timings.json.
const timings = {};
async function timeBigPhoto(label) {
  await open("big.jpg");
  assert.match(await photoInfo(), /6000 x 4000/);
  const times = {};
  // The last one widens the smoothing to its largest radius: the case where the filter, not
  // the files around it, takes most of the time.
  for (const [name, key, position] of [["tone", "ShadowAmount", 30], ["sharpen", "ShSharpAmount", 120],
    ["smooth", "SmoothAmount", 50], ["smooth-widest", "SmoothRadius", "max"]]) {
    await slide(key, position === "max" ? Number(await page.getAttribute(`#s-${key}`, "max")) : position);
    times[name] = Number(await page.evaluate(() => document.body.dataset.lastPassMs));
  }
  timings[label] = times;
  fs.writeFileSync(path.join(env.artefacts, "timings.json"), JSON.stringify({ "24MP slider to result, ms": timings }, null, 2));
  console.log(`24 MP, released slider to result (ms), ${label}: ${JSON.stringify(times)}`);
}

test("a 24-megapixel photo: whole in the view, the time from a released slider to its result", async () => {
  const { threads } = await build();
  await timeBigPhoto(`${threads} threads`);
  await shot("big-photo");
  await checkDownload("big.jpg");
});

test("a change while a pass runs stops that pass; the newest change runs next", async () => {
  // The 24-megapixel photo is open: a pass long enough to change the setting during it.
  assert.ok(await twoQuickChanges("ShadowAmount", 10, 20) >= 1, "the first pass was stopped");
  await shot("big-photo-second-change");
  await checkDownload("big.jpg");
});

test("offline once loaded", async () => {
  await page.goto(server.url);
  await page.waitForSelector("body[data-ready='1']");
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  await page.waitForSelector("body[data-ready='1']");
  await context.setOffline(true);
  await page.reload();
  await page.waitForSelector("body[data-ready='1']", { timeout: 30000 });
  await open("coffee.png");
  assert.match(await photoInfo(), /coffee\.png: 600 x 400/);
  assert.match(await statusText(), /Done/);
  await context.setOffline(false);
});

test("served without cross-origin isolation: the one-thread module, the same files", async () => {
  await context.close();
  plainServer = await serve(false);
  [context, page] = await newPage();
  await page.goto(plainServer.url);
  await page.waitForSelector("body[data-ready='1']");
  assert.deepEqual(await build(), { build: "one", threads: 1 });
  assert.match(await statusText(), /one thread/);
  await shot("one-thread-empty");
  await open("photo.jpg");
  await slide("ShSharpAmount", 140);
  await page.click("text=Per Channel Process");
  await page.waitForFunction(() => document.body.dataset.idle === "1");
  await shot("one-thread-photo");
  await checkDownload("photo.jpg");
  await open("turned.jpg");
  await checkDownload("turned.jpg");
});

test("one thread: a 24-megapixel photo, and a change while its pass runs", async () => {
  await timeBigPhoto("one thread");
  // Without shared memory the pass runs to its end; the newest change follows it.
  assert.equal(await twoQuickChanges("ShadowAmount", 10, 20), 0);
  await checkDownload("big.jpg");
  assert.deepEqual(pageErrors, []);
});

test.after(async () => {
  await browser.close();
  server.stop();
  if (plainServer) plainServer.stop();
});
