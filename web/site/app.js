// The page: controls from the settings table in the dialog's layout, the preview canvas with
// zoom and pan, before/after, presets, progress and download. The filter runs in worker.js.
import { pages } from "./layout.js";
import { parseText, writeText, storedPresets, storePreset, removePreset } from "./presets.js";

const $ = (id) => document.getElementById(id);
const state = {
  table: new Map(),       // key -> settings table entry
  values: new Map(),      // key -> value text, in the settings text's order
  defaults: "",
  controls: new Map(),    // key -> {update()}
  photo: null,            // {name, info}
  before: null,           // ImageBitmap of the photo
  after: null,            // ImageBitmap of the last pass
  afterFor: null,         // the settings text `after` was made with
  passId: 0,
  running: false,         // a pass is in the worker
  pending: false,         // a change came while it ran
  busy: false,            // open or download in the worker
  view: { zoom: 1, x: 0, y: 0, fitted: true },
  comparing: false,
  split: 0.5,
};
let worker = null;
let onReady = null;

// ---- the worker ---------------------------------------------------------------------------
// Raised while a pass runs and a newer change waits: the worker's threaded module reads it
// and stops the pass. Shared memory needs a cross-origin isolated page; without it the pass
// runs to its end.
const newer = window.crossOriginIsolated && typeof SharedArrayBuffer === "function"
  ? new Int32Array(new SharedArrayBuffer(4)) : null;

function startWorker() {
  worker = new Worker("worker.js");
  worker.onmessage = (e) => handle(e.data);
  worker.onerror = (e) => showError(`The filter could not start: ${e.message || "unknown error"}`);
  if (newer) worker.postMessage({ type: "flag", buffer: newer.buffer });
}

function send(message, transfer = []) {
  document.body.dataset.idle = "0";
  document.body.dataset.phase = "";
  worker.postMessage(message, transfer);
}

// For whoever watches the page (its tests): a count of the worker's answers, and whether
// nothing is in the worker or waiting for it.
let answers = 0;
function settled() {
  document.body.dataset.answers = String(++answers);
  document.body.dataset.idle = !state.running && !state.pending && !state.busy ? "1" : "0";
}

const phaseNames = ["Reading", "Filtering", "Writing"];
function handle(m) {
  switch (m.type) {
    case "ready":
      state.table = new Map(m.table.map((d) => [d.key, d]));
      state.defaults = m.defaults;
      $("status").textContent = `Ready (${m.threads === 1 ? "one thread" : `${m.threads} threads`}, ` +
        `${m.simd === "sse2" ? "WebAssembly SIMD" : m.simd}).`;
      document.body.dataset.build = m.build;  // for the tests: which module the worker chose
      document.body.dataset.threads = String(m.threads);
      if (onReady) { onReady(); onReady = null; }
      break;
    case "progress": {
      const p = $("progress");
      p.classList.add("busy");
      // Three phases on one bar, a third each.
      p.value = (m.phase + (m.total > 0 ? Math.min(m.done / m.total, 1) : 0)) / 3;
      document.body.dataset.phase = String(m.phase);  // for the tests: a pass under way
      $("status").textContent = `${phaseNames[m.phase] || "Working"}...`;
      break;
    }
    case "opened": opened(m); settled(); break;
    case "result": result(m); settled(); break;
    case "superseded":
      // Stopped for a newer change, which runs now.
      state.running = false;
      document.body.dataset.superseded = String(Number(document.body.dataset.superseded || 0) + 1);
      runPending();
      settled();
      break;
    case "passFailed":
      state.running = false;
      idle();
      showError(m.message);
      runPending();
      settled();
      break;
    case "file": saved(m); settled(); break;
    case "settings": settingsLoaded(m); settled(); break;
    case "error":
      state.busy = false;
      state.running = false;
      idle();
      showError(m.message);
      if (m.fatal) {
        // The module cannot go on after a trap: a fresh one, with the photo again.
        worker.terminate();
        startWorker();
        onReady = () => { if (state.photo && state.photoBytes) openBytes(state.photo.name, state.photoBytes.slice(0)); };
      }
      settled();
      break;
  }
}

function idle() {
  $("progress").classList.remove("busy");
  $("progress").value = 0;
}

function note(text, error = false) {
  if (!text) return;
  const line = document.createElement("div");
  line.textContent = text;
  if (error) line.className = "error";
  $("messages").append(line);
  $("messages").scrollTop = $("messages").scrollHeight;
}

function showError(text) {
  $("status").textContent = (text || "Failed").split("\n")[0];
  $("status").className = "error";
  note(text, true);
}

function status(text) {
  $("status").textContent = text;
  $("status").className = "";
}

// ---- settings -----------------------------------------------------------------------------
function settingsText() { return writeText(state.values); }

function valueOf(key) { return Number(state.values.get(key) ?? state.table.get(key)?.default ?? 0); }

// A value as the settings text holds it: reals with eight decimals, as the store writes them.
function valueText(def, number) { return def.type === "real" ? number.toFixed(8) : String(Math.round(number)); }

function setValue(key, number) {
  const def = state.table.get(key);
  state.values.set(key, valueText(def, number));
  showSharpening();
  changed();
}

function buildControls() {
  const tabs = $("tabs"), host = $("pages");
  tabs.replaceChildren();
  host.replaceChildren();
  state.controls.clear();
  const placed = new Set();
  pages.forEach((page, index) => {
    const tab = document.createElement("button");
    tab.textContent = page.title;
    tab.setAttribute("role", "tab");
    tab.setAttribute("aria-selected", String(index === 0));
    const div = document.createElement("div");
    div.className = "page";
    div.hidden = index !== 0;
    tab.onclick = () => {
      for (const b of tabs.children) b.setAttribute("aria-selected", String(b === tab));
      for (const p of host.children) p.hidden = p !== div;
    };
    tabs.append(tab);
    host.append(div);
    for (const section of page.sections) {
      const box = section.title ? document.createElement("fieldset") : document.createElement("div");
      if (section.title) {
        const legend = document.createElement("legend");
        legend.textContent = section.title;
        box.append(legend);
        if (section.normalTitle) sharpening.shadow = { legend, title: section.title, normalTitle: section.normalTitle };
      }
      for (const [key, caption, offCaption, unit] of section.items) {
        const def = state.table.get(key);
        if (!def) continue;
        placed.add(key);
        const c = control(def, unit ? caption + " " + unit : caption, offCaption);
        if (key === "HiSharpAmount") sharpening.highlight = box;
        if (key === "ShSharpTonal") sharpening.shadowTonal = c;
        box.append(c);
      }
      div.append(box);
    }
  });
  // A key of the table that no page places still gets its control.
  const rest = [...state.table.values()].filter((d) => !placed.has(d.key));
  if (rest.length) {
    const div = document.createElement("div");
    div.className = "page";
    div.hidden = true;
    for (const d of rest) div.append(control(d, d.key));
    const tab = document.createElement("button");
    tab.textContent = "Other";
    tab.onclick = () => {
      for (const b of tabs.children) b.setAttribute("aria-selected", String(b === tab));
      for (const p of host.children) p.hidden = p !== div;
    };
    tabs.append(tab);
    host.append(div);
  }
}

function control(def, caption, offCaption) {
  const key = def.key;
  if (def.tick > 0) {
    // A slider over the page range in positions of 1/scale, labelled with the dialog's decimals.
    const row = document.createElement("div");
    row.className = "row";
    const label = document.createElement("label");
    label.textContent = caption;
    label.htmlFor = "s-" + key;
    const input = document.createElement("input");
    input.type = "range";
    input.id = "s-" + key;
    input.dataset.key = key;
    input.min = String(Math.round(def.min * def.scale));
    input.max = String(Math.round(def.max * def.scale));
    input.step = "1";
    input.title = def.description;
    const list = document.createElement("datalist");
    list.id = "t-" + key;
    for (let p = Number(input.min); p <= Number(input.max); p += def.tick) {
      const o = document.createElement("option");
      o.value = String(p);
      list.append(o);
    }
    input.setAttribute("list", list.id);
    const out = document.createElement("output");
    out.htmlFor = input.id;
    const shown = (pos) => (def.decimals > 0 ? (pos / def.scale).toFixed(def.decimals) : String(pos));
    input.oninput = () => { out.textContent = shown(Number(input.value)); };
    // A pass when the slider is let go (or a key changed it), not on every step of a drag.
    input.onchange = () => setValue(key, Number(input.value) / def.scale);
    row.append(label, input, out, list);
    state.controls.set(key, { update() {
      const pos = Math.round(valueOf(key) * def.scale);
      input.value = String(pos);
      out.textContent = shown(Number(input.value));
    } });
    return row;
  }
  if (offCaption) {
    const box = document.createElement("div");
    const make = (text, value) => {
      const l = document.createElement("label");
      l.className = "choice";
      const r = document.createElement("input");
      r.type = "radio";
      r.name = "r-" + key;
      r.value = String(value);
      r.dataset.key = key;
      r.onchange = () => setValue(key, value);
      l.append(r, " " + text);
      box.append(l);
      return r;
    };
    const off = make(offCaption, 0), on = make(caption, 1);
    state.controls.set(key, { update() { (valueOf(key) !== 0 ? on : off).checked = true; } });
    return box;
  }
  const l = document.createElement("label");
  l.className = "choice";
  const c = document.createElement("input");
  c.type = "checkbox";
  c.id = "c-" + key;
  c.dataset.key = key;
  c.title = def.description;
  c.onchange = () => setValue(key, c.checked ? 1 : 0);
  l.append(c, " " + caption);
  state.controls.set(key, { update() { c.checked = valueOf(key) !== 0; } });
  return l;
}

// The Sharpness page shows what the chosen method uses, as the dialog does: normal sharpening
// one group under its own title without the tonal width, highlight/shadow sharpening both
// groups with theirs. Hidden controls keep their values: the method decides what the filter
// reads.
const sharpening = { shadow: null, highlight: null, shadowTonal: null };
function showSharpening() {
  const split = valueOf("SharpMethod") !== 0;
  if (sharpening.highlight) sharpening.highlight.hidden = !split;
  if (sharpening.shadowTonal) sharpening.shadowTonal.hidden = !split;
  if (sharpening.shadow)
    sharpening.shadow.legend.textContent = split ? sharpening.shadow.title : sharpening.shadow.normalTitle;
}

function showValues() {
  for (const c of state.controls.values()) c.update();
  showSharpening();
}

function useText(text) {
  state.values = parseText(text);
  showValues();
  changed();
}

// ---- passes -------------------------------------------------------------------------------
function changed() {
  if (!state.photo) return;
  if ($("bypass").checked) { draw(); return; }
  if (state.running) {
    state.pending = true;
    if (newer) Atomics.store(newer, 0, 1);
    return;
  }
  const text = settingsText();
  if (text === state.afterFor) { draw(); return; }
  state.running = true;
  state.passId += 1;
  state.passText = text;
  state.passStarted = performance.now();
  send({ type: "pass", id: state.passId, settings: text });
}

function runPending() {
  if (state.pending) {
    state.pending = false;
    changed();
  }
}

function result(m) {
  state.running = false;
  state.after?.close();  // its memory now, not when collected
  state.after = m.bitmap;
  state.afterFor = state.passText;
  document.body.dataset.shownSettings = state.afterFor;  // for the tests: what the view shows
  state.lastPassMs = performance.now() - state.passStarted;
  document.body.dataset.lastPassMs = state.lastPassMs.toFixed(0);
  idle();
  status(`Done in ${(state.lastPassMs / 1000).toFixed(2)} s.`);
  document.body.dataset.pass = String(m.id);  // for the tests: the result now shown
  if (m.messages) note(m.messages);
  draw();
  runPending();
}

// ---- the photo ----------------------------------------------------------------------------
async function openFile(file) {
  if (state.busy) return;
  state.busy = true;
  document.body.dataset.idle = "0";
  const bytes = await file.arrayBuffer();
  state.openingBytes = bytes.slice(0);  // the photo's, once it has been read
  openBytes(file.name, bytes);
}

function openBytes(name, bytes) {
  state.busy = true;
  status(`Reading ${name}...`);
  send({ type: "open", name, bytes }, [bytes]);
}

function opened(m) {
  state.busy = false;
  idle();
  state.photo = { name: m.name, info: m.info };
  if (state.openingBytes) state.photoBytes = state.openingBytes;
  state.openingBytes = null;
  const { width, height, bits, channels, grey, orientation } = m.info;
  state.before?.close();
  state.after?.close();
  state.before = m.bitmap;
  state.after = null;
  state.afterFor = null;
  $("drop").classList.add("loaded");
  $("download").disabled = false;
  const kind = `${grey ? "grey" : "RGB"}${channels === 4 ? " with transparency" : ""}, ${bits}-bit`;
  // The view shows the photo turned as its EXIF says; the file keeps its pixels and the tag.
  const turned = orientation > 1 ? `, shown turned (EXIF orientation ${orientation})` : "";
  $("photoInfo").textContent = `${m.name}: ${width} x ${height}, ${kind}${turned}`;
  status("Filtering...");
  // The notes so far were about the photo before (its reading, its downloads).
  $("messages").replaceChildren();
  if (m.messages) note(m.messages);
  fit();
  changed();
}

// ---- the view -----------------------------------------------------------------------------
const canvas = $("view");

function fit() {
  if (!state.photo) return;
  const r = canvas.getBoundingClientRect();
  const { width, height } = state.photo.info;
  const zoom = Math.min(r.width / width, r.height / height, 1) || 1;
  state.view = { zoom, x: (r.width - width * zoom) / 2, y: (r.height - height * zoom) / 2, fitted: true };
  draw();
}

function zoomAt(factor, cx, cy) {
  const v = state.view;
  const zoom = Math.min(Math.max(v.zoom * factor, 0.02), 16);
  v.x = cx - (cx - v.x) * (zoom / v.zoom);
  v.y = cy - (cy - v.y) * (zoom / v.zoom);
  v.zoom = zoom;
  v.fitted = false;
  draw();
}

function draw() {
  const r = canvas.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(r.width * dpr) || canvas.height !== Math.round(r.height * dpr)) {
    canvas.width = Math.round(r.width * dpr);
    canvas.height = Math.round(r.height * dpr);
  }
  const g = canvas.getContext("2d");
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, canvas.width, canvas.height);
  $("zoom").textContent = state.photo ? `${Math.round(state.view.zoom * 100)}%` : "-";
  if (!state.before) return;
  const v = state.view;
  g.setTransform(dpr * v.zoom, 0, 0, dpr * v.zoom, dpr * v.x, dpr * v.y);
  g.imageSmoothingEnabled = v.zoom < 1;
  g.imageSmoothingQuality = "high";
  const showBefore = state.comparing || $("bypass").checked || !state.after;
  g.drawImage(showBefore ? state.before : state.after, 0, 0);
  if ($("split").checked && !showBefore) {
    // The original left of the divider.
    const { width, height } = state.photo.info;
    const sx = ((r.width * state.split) - v.x) / v.zoom;
    g.save();
    g.beginPath();
    g.rect(0, 0, Math.max(0, Math.min(sx, width)), height);
    g.clip();
    g.drawImage(state.before, 0, 0);
    g.restore();
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.fillStyle = "#fff";
    g.fillRect(r.width * state.split - 1, 0, 2, r.height);
  }
}

function setUpView() {
  const drop = $("drop");
  let drag = null;
  drop.addEventListener("pointerdown", (e) => {
    if (!state.photo) return;
    drop.setPointerCapture(e.pointerId);
    const r = canvas.getBoundingClientRect();
    const onDivider = $("split").checked && Math.abs(e.clientX - r.left - r.width * state.split) < 8;
    drag = { x: e.clientX, y: e.clientY, vx: state.view.x, vy: state.view.y, divider: onDivider };
    drop.classList.add("panning");
  });
  drop.addEventListener("pointermove", (e) => {
    if (!drag) return;
    if (drag.divider) {
      const r = canvas.getBoundingClientRect();
      state.split = Math.min(Math.max((e.clientX - r.left) / r.width, 0), 1);
    } else {
      state.view.x = drag.vx + e.clientX - drag.x;
      state.view.y = drag.vy + e.clientY - drag.y;
      state.view.fitted = false;
    }
    draw();
  });
  const end = () => { drag = null; drop.classList.remove("panning"); };
  drop.addEventListener("pointerup", end);
  drop.addEventListener("pointercancel", end);
  drop.addEventListener("wheel", (e) => {
    if (!state.photo) return;
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    zoomAt(Math.exp(-e.deltaY / 400), e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("dragging"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("dragging"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("dragging");
    const file = e.dataTransfer.files[0];
    if (file) openFile(file);
  });
  new ResizeObserver(() => (state.view.fitted ? fit() : draw())).observe(drop);
  $("fit").onclick = fit;
  $("actual").onclick = () => {
    const r = canvas.getBoundingClientRect();
    zoomAt(1 / state.view.zoom, r.width / 2, r.height / 2);
  };
  const compare = $("compare");
  const hold = (on) => { state.comparing = on; compare.classList.toggle("held", on); draw(); };
  compare.addEventListener("pointerdown", () => hold(true));
  for (const ev of ["pointerup", "pointerleave", "pointercancel"]) compare.addEventListener(ev, () => hold(false));
  compare.addEventListener("keydown", (e) => { if (e.key === " ") hold(true); });
  compare.addEventListener("keyup", (e) => { if (e.key === " ") hold(false); });
  $("split").onchange = draw;
  $("bypass").onchange = () => { draw(); if (!$("bypass").checked) changed(); };
}

// ---- presets and download -----------------------------------------------------------------
function listPresets(selected = "") {
  const list = $("presetList");
  list.replaceChildren(new Option("(kept in this browser)", ""));
  for (const name of Object.keys(storedPresets()).sort()) list.append(new Option(name, name, false, name === selected));
}

function settingsLoaded(m) {
  if (m.messages) note(m.messages, !m.text);
  if (m.text) useText(m.text);
}

function saveBlob(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function outputName() {
  const name = state.photo.name;
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = $("format").value || (dot > 0 ? name.slice(dot + 1) : "png");
  return `${stem}-lumadrift.${ext}`;
}

function saved(m) {
  state.busy = false;
  idle();
  status(`${m.name} is ready.`);
  if (m.messages) note(m.messages);
  saveBlob(m.bytes, m.name, "application/octet-stream");
}

function setUpPanel() {
  $("file").onchange = () => { const f = $("file").files[0]; if (f) openFile(f); $("file").value = ""; };
  $("presetFile").onchange = async () => {
    const f = $("presetFile").files[0];
    if (f) send({ type: "settings", text: await f.text(), name: f.name });
    $("presetFile").value = "";
  };
  $("presetSave").onclick = () => saveBlob(settingsText(), "lumadrift.ldp", "text/plain");
  $("defaults").onclick = () => useText(state.defaults);
  $("presetStore").onclick = () => {
    const name = prompt("Keep these settings in this browser as:", $("presetList").value || "My preset");
    if (!name) return;
    storePreset(name, settingsText());
    listPresets(name);
  };
  $("presetApply").onclick = () => {
    const name = $("presetList").value;
    const text = storedPresets()[name];
    if (text) send({ type: "settings", text, name });
  };
  $("presetList").ondblclick = $("presetApply").onclick;
  $("presetRemove").onclick = () => {
    const name = $("presetList").value;
    if (name) { removePreset(name); listPresets(); }
  };
  $("download").onclick = () => {
    if (!state.photo || state.busy) return;
    state.busy = true;
    const q = $("quality").value.trim();
    send({ type: "download", settings: settingsText(), name: outputName(), quality: q === "" ? -1 : Number(q) });
  };
  listPresets();
}

// ---- start --------------------------------------------------------------------------------
onReady = () => {
  buildControls();
  useText(state.defaults);
  document.body.dataset.ready = "1";
};
setUpView();
setUpPanel();
startWorker();
if ("serviceWorker" in navigator && location.protocol !== "file:")
  navigator.serviceWorker.register("offline.js").catch(() => { /* the page works without it */ });
