// What every part of the page shares: what it shows (read by the browser tests
// as well, as window.gaugePage), the status line, and the way to the server.
// Everything the page does to the panel is a scenario line or a clock command,
// so the server's recording holds it.

export const page = {
  layout: null,
  update: 0,       // the last update announced on the push channel
  shownUpdate: 0,  // the update whose picture is on the canvas
  frames: 0,       // pictures shown, whole or as patches
  // The picture messages received: how many whole frames and sets of patches,
  // and their bytes.
  pictures: { whole: 0, patches: 0, wholeBytes: 0, patchBytes: 0 },
  tick: 0,
  paused: false,
  model: false,
  scale: 1,        // CSS pixels per window pixel (the view's zoom)
  view: null,      // the view's zoom and the window's place on the canvas (view.js)
  box: null,       // where the window is drawn on the canvas, in device pixels
  askedScale: 0,   // the scale the page asks the server to draw at (view.js)
  picture: null,   // the scale and size of the picture shown
  overlay: false,  // the overlay is drawn over the frames
  overlayScale: 0, // the scale the overlay shown was drawn at
  overlayPicture: null,  // and the overlay itself, an ImageBitmap
  inspected: null, // the gauge the inspector shows, and the update it was fetched at
};
window.gaugePage = page;

export const byId = (id) => document.getElementById(id);

// The status line: what went wrong, or nothing.
export function showStatus(text) { byId('status').textContent = text; }

export async function post(path, body) {
  const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body });
  const text = await response.text();
  if (!response.ok) showStatus(text.trim());
  return { ok: response.ok, text, update: Number(response.headers.get('X-Panel-Update')) || 0 };
}

export function quoted(name) { return /[\s#]/.test(name) ? `"${name}"` : name; }
export function postLines(lines) { return post('/api/script', lines); }
