// The filter's thread: the WebAssembly module and its in-memory files live here, so the page
// never waits for a pass. One request at a time, in the order they come; the page sends a
// new pass only once the last one answered.
//
// A cross-origin isolated page gets the threaded module (its passes use every core, joined
// before each call returns) and can stop a pass that a newer change has made useless: the
// page raises a flag in shared memory, which the module's abort poll reads while the pass
// runs. Without isolation there is no shared memory: the one-thread module, and a pass always
// runs to its end (the page then runs the newest change). Ending the worker instead would cost
// a fresh module and reading the photo again, about what the pass it saves costs.
const threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === "function";
const script = threaded ? "lumadrift-threads.js" : "lumadrift.js";
importScripts(script);

let ld = null;          // the module
let messages = [];      // what the module printed on stderr during the current request
// The photo and the downloads live in /photo, the working directory, under the names the user
// knows, so that every message names the file as the command line would; the files of the
// passes live elsewhere.
let inputName = null;
let orientation = 1;    // how the open photo is turned for the view
const CACHE = "/work/cache.pam";    // the photo's samples, read by every preview pass
const NEXT = "/work/next.pam";      // those of a photo being opened
const PREVIEW = "/work/preview.pam";
const PRESET = "/work/settings.ldp";
// A preset the user opens is read under its own name from a folder of its own, so that a
// warning about it names the user's file, as the command line's `--preset` would.
const PRESETS = "/presets";
// The page's flag (an Int32Array on shared memory; null without isolation): not 0 while a
// newer change waits for the pass under way. Only a preview pass heeds it.
let newer = null;
let passing = false;

const ready = createLumadrift({
  print: (line) => messages.push(line),
  printErr: (line) => messages.push(line),
  onProgress: (phase, done, total) => postMessage({ type: "progress", phase, done, total }),
  newerPending: () => passing && newer !== null && Atomics.load(newer, 0) !== 0,
  // Where the threaded module's own workers load it from.
  mainScriptUrlOrBlob: script,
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
    build: threaded ? "threads" : "one",
    threads: ld.ccall("ld_threads", "number", [], []),
  });
});

function removeIfThere(path) {
  try { ld.FS.unlink(path); } catch { /* not there */ }
}

// The decoded pixels of the last ld_decode, copied out of the module's memory.
function decoded() {
  const w = ld._ld_width(), h = ld._ld_height();
  const pixels = ld.HEAPU8.slice(ld._ld_pixels(), ld._ld_pixels() + w * h * 4);
  const info = { width: w, height: h, bits: ld._ld_bits(), channels: ld._ld_channels(), grey: ld._ld_grey() === 1,
                 orientation: ld._ld_orientation() };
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
  // The page's flag for newer changes, when it is cross-origin isolated.
  flag({ buffer }) {
    newer = new Int32Array(buffer);
    return null;
  },
  open({ name, bytes }) {
    // The photo open until now stays until the new one has been read: a file that cannot be
    // read leaves everything as it was.
    const safe = fileName(name);
    const KEEP = "/work/previous";
    if (inputName === safe) ld.FS.rename(inputName, KEEP);
    ld.FS.writeFile(safe, new Uint8Array(bytes));
    if (ld.ccall("ld_decode", "number", ["string", "string", "number"], [safe, NEXT, 0]) !== 0) {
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
    orientation = info.orientation;
    return { type: "opened", name, info, pixels, messages: takeMessages(), transfer: [pixels.buffer] };
  },
  pass({ id, settings }) {
    removeIfThere(PREVIEW);
    // The page raises the flag only while this pass is under way (it sends the next one once
    // this one answered), so it is lowered here.
    if (newer) Atomics.store(newer, 0, 0);
    passing = true;
    let status;
    try {
      status = ld.ccall("ld_apply", "number", ["string", "string", "string", "number", "string"],
        [CACHE, PREVIEW, writePreset(settings), -1, ""]);
    } finally {
      passing = false;
    }
    if (status !== 0 && newer && Atomics.load(newer, 0) !== 0) {
      takeMessages();  // the module's note that it was stopped
      removeIfThere(PREVIEW);
      return { type: "superseded", id };
    }
    if (status !== 0) return { type: "passFailed", id, message: takeMessages() };
    if (ld.ccall("ld_decode", "number", ["string", "string", "number"], [PREVIEW, "", orientation]) !== 0)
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
  if (!answer) return;
  const { transfer = [], ...message } = answer;
  postMessage(message, transfer);
};
