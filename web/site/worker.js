// The filter's thread: the WebAssembly module and its in-memory files live here, so the page
// never waits for a pass. One request at a time, in the order they come (each answered
// before the next starts); the page sends a new pass only once the last one answered.
//
// The open photo stays decoded in the module: a pass runs the filter on it and answers the
// pixels to show, without the files a download goes through. The pixels go to the page as an
// ImageBitmap, handed over, not copied.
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

// The pixels of the last ld_decode or ld_preview as an ImageBitmap, made straight from the
// module's memory; shared memory (the threaded module) an ImageData may not look at, so there
// from one copy. Requests wait for this one, so the memory stays as it is meanwhile.
async function shown() {
  const w = ld._ld_width(), h = ld._ld_height(), at = ld._ld_pixels();
  const shared = typeof SharedArrayBuffer === "function" && ld.HEAPU8.buffer instanceof SharedArrayBuffer;
  const rgba = shared ? ld.HEAPU8.slice(at, at + w * h * 4) : ld.HEAPU8.subarray(at, at + w * h * 4);
  const bitmap = await createImageBitmap(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), w, h));
  const info = { width: w, height: h, bits: ld._ld_bits(), channels: ld._ld_channels(), grey: ld._ld_grey() === 1,
                 orientation: ld._ld_orientation() };
  ld._ld_release();
  return { info, bitmap };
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
  async open({ name, bytes }) {
    // The photo open until now stays until the new one has been read: a file that cannot be
    // read leaves everything as it was.
    const safe = fileName(name);
    const KEEP = "/work/previous";
    if (inputName === safe) ld.FS.rename(inputName, KEEP);
    ld.FS.writeFile(safe, new Uint8Array(bytes));
    // Kept in the module for the passes; the photo before stays there if this one fails.
    if (ld.ccall("ld_decode", "number", ["string", "number", "number"], [safe, 1, 0]) !== 0) {
      removeIfThere(safe);
      if (inputName === safe) ld.FS.rename(KEEP, inputName);
      return { type: "error", message: takeMessages() || `${name}: cannot be read` };
    }
    if (inputName === safe) removeIfThere(KEEP);
    else if (inputName) removeIfThere(inputName);
    inputName = safe;
    const { info, bitmap } = await shown();
    return { type: "opened", name, info, bitmap, messages: takeMessages(), transfer: [bitmap] };
  },
  async pass({ id, settings }) {
    // The page raises the flag only while this pass is under way (it sends the next one once
    // this one answered), so it is lowered here.
    if (newer) Atomics.store(newer, 0, 0);
    passing = true;
    let status;
    try {
      status = ld.ccall("ld_preview", "number", ["string"], [writePreset(settings)]);
    } finally {
      passing = false;
    }
    if (status !== 0 && newer && Atomics.load(newer, 0) !== 0) {
      takeMessages();  // the module's note that it was stopped
      return { type: "superseded", id };
    }
    if (status !== 0) return { type: "passFailed", id, message: takeMessages() };
    const { bitmap } = await shown();
    return { type: "result", id, bitmap, messages: takeMessages(), transfer: [bitmap] };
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

async function respond(data) {
  await ready;
  const { type, ...args } = data;
  let answer;
  try {
    answer = await handlers[type](args);
  } catch (err) {
    // The module turns every failure into a message; this is for what it could not (memory).
    // After a trap the module's state is lost: the page starts a fresh worker.
    answer = { type: "error", fatal: err instanceof WebAssembly.RuntimeError,
               message: (takeMessages() + "\n" + (err && err.message ? err.message : String(err))).trim() };
  }
  if (!answer) return;
  const { transfer = [], ...message } = answer;
  postMessage(message, transfer);
}

let queue = Promise.resolve();
onmessage = (e) => { queue = queue.then(() => respond(e.data)); };
