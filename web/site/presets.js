// Settings text ("Key=value;" a line) as the page keeps it, and the presets in the browser's
// storage. The text is read by the module's own rules (the driver), so this side only splits
// the normalised text the driver answers and writes it back in the same form.
const STORE = "lumadrift.presets";

export function parseText(text) {
  const values = new Map();
  for (const line of text.split("\n")) {
    const m = /^([^=;\t]+)=([^;]*);/.exec(line);
    if (m) values.set(m[1], m[2]);
  }
  return values;
}

export function writeText(values) {
  let text = "";
  for (const [k, v] of values) text += `${k}=${v};\n`;
  return text;
}

export function storedPresets() {
  try {
    return JSON.parse(localStorage.getItem(STORE) || "{}");
  } catch {
    return {};
  }
}

export function storePreset(name, text) {
  const all = storedPresets();
  all[name] = text;
  localStorage.setItem(STORE, JSON.stringify(all));
}

export function removePreset(name) {
  const all = storedPresets();
  delete all[name];
  localStorage.setItem(STORE, JSON.stringify(all));
}
