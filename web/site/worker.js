// The filter's thread: the WebAssembly module and its in-memory files live here, so the page
// never waits for a pass. One request at a time, in the order they come; the page sends a
// new pass only once the last one answered.
importScripts("lumadrift.js");

let ld = null;          // the module
let messages = [];      // what the module printed on stderr during the current request
// The photo and the downloads live in /photo, the working directory, under the names the user
// knows, so that every message names the file as the command line would; the files of the
// passes live elsewhere.
let inputName = null;
const CACHE = "/work/cache.pam";    // the photo's samples, read by every preview pass
const NEXT = "/work/next.pam";      // those of a photo being opened
const PREVIEW = "/work/preview.pam";
const PRESET = "/work/settings.ldp";
// A preset the user opens is read under its own name from a folder of its own, so that a
// warning about it names the user's file, as the command line's `--preset` would.
const PRESETS = "/presets";

const ready = createLumadrift({
  print: (line) => messages.push(line),
  printErr: (line) => messages.push(line),
  onProgress: (phase, done, total) => postMessage({ type: "progress", phase, done, total }),
}).then((m) => {
  ld = m;
  ld.FS.mkdir("/work");
  ld.FS.mkdir("/photo");
  ld.FS.mkdir(PRESETS);
  ld.FS.chdir("/photo");
  postMessage({
    type: "ready",
    table: JSON.parse(ld.UTF8ToString(ld.ccall("ld_settings_table", "number", [], []))),
    defaults: ld.UTF8ToString(ld.ccall("ld_settings_text", "number", ["string"], [""])),
    simd: ld.UTF8ToString(ld.ccall("ld_simd_level", "number", [], [])),
    threads: 1,
  });
});

function removeIfThere(path) {
  try { ld.FS.unlink(path); } catch { /* not there */ }
}

// The decoded pixels of the last ld_decode, copied out of the module's memory.
function decoded() {
  const w = ld._ld_width(), h = ld._ld_height();
  const pixels = ld.HEAPU8.slice(ld._ld_pixels(), ld._ld_pixels() + w * h * 4);
  const info = { width: w, height: h, bits: ld._ld_bits(), channels: ld._ld_channels(), grey: ld._ld_grey() === 1 };
  ld._ld_release();
  return { info, pixels };
}

// A name for the in-memory file system: no folders, nothing hidden, not empty.
function fileName(name) {
  const safe = String(name).replace(/[\/\\\0]/g, "_").replace(/^\.+/, "_");
  return safe || "photo";
}

function takeMessages() {
  const m = messages.join("\n");
  messages = [];
  return m;
}

function writePreset(text) {
  ld.FS.writeFile(PRESET, text);
  return PRESET;
}

const handlers = {
  open({ name, bytes }) {
    // The photo open until now stays until the new one has been read: a file that cannot be
    // read leaves everything as it was.
    const safe = fileName(name);
    const KEEP = "/work/previous";
    if (inputName === safe) ld.FS.rename(inputName, KEEP);
    ld.FS.writeFile(safe, new Uint8Array(bytes));
    if (ld.ccall("ld_decode", "number", ["string", "string"], [safe, NEXT]) !== 0) {
      removeIfThere(safe);
      removeIfThere(NEXT);
      if (inputName === safe) ld.FS.rename(KEEP, inputName);
      return { type: "error", message: takeMessages() || `${name}: cannot be read` };
    }
    if (inputName === safe) removeIfThere(KEEP);
    else if (inputName) removeIfThere(inputName);
    ld.FS.rename(NEXT, CACHE);
    inputName = safe;
    const { info, pixels } = decoded();
    return { type: "opened", name, info, pixels, messages: takeMessages(), transfer: [pixels.buffer] };
  },
  pass({ id, settings }) {
    removeIfThere(PREVIEW);
    const status = ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
      [CACHE, PREVIEW, writePreset(settings), -1, ""]);
    if (status !== 0) return { type: "passFailed", id, message: takeMessages() };
    if (ld.ccall("ld_decode", "number", ["string", "string"], [PREVIEW, ""]) !== 0)
      return { type: "passFailed", id, message: takeMessages() };
    removeIfThere(PREVIEW);
    const { pixels } = decoded();
    return { type: "result", id, pixels, messages: takeMessages(), transfer: [pixels.buffer] };
  },
  download({ settings, name, quality }) {
    if (!inputName) return { type: "error", message: "Open a photo first." };
    // Never the photo itself: the command line would refuse to write over its input.
    let out = fileName(name);
    if (out === inputName) out = out.replace(/(\.[^.]*)?$/, "-1$1");
    removeIfThere(out);
    const status = ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
      [inputName, out, writePreset(settings), quality ?? -1, ""]);
    if (status !== 0) return { type: "error", message: takeMessages() };
    const bytes = ld.FS.readFile(out);
    ld.FS.unlink(out);
    return { type: "file", name: out, bytes, messages: takeMessages(), transfer: [bytes.buffer] };
  },
  // A preset's text as the module reads it: every key, warnings for what it does not know.
  // name: the file the user chose, or the name it was kept under in the browser.
  settings({ text, name }) {
    const file = fileName(name || "preset.ldp");
    ld.FS.writeFile(PRESETS + "/" + file, text);
    ld.FS.chdir(PRESETS);
    try {
      const normal = ld.UTF8ToString(ld.ccall("ld_settings_text", "number", ["string"], [file]));
      return { type: "settings", text: normal, messages: takeMessages() };
    } finally {
      ld.FS.chdir("/photo");
      removeIfThere(PRESETS + "/" + file);
    }
  },
};

onmessage = async (e) => {
  await ready;
  const { type, ...args } = e.data;
  let answer;
  try {
    answer = handlers[type](args);
  } catch (err) {
    // The module turns every failure into a message; this is for what it could not (memory).
    // After a trap the module's state is lost: the page starts a fresh worker.
    answer = { type: "error", fatal: err instanceof WebAssembly.RuntimeError,
               message: (takeMessages() + "\n" + (err && err.message ? err.message : String(err))).trim() };
  }
  const { transfer = [], ...message } = answer;
  postMessage(message, transfer);
};
