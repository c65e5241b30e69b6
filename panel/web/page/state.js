// What every part of the page shares: what it shows (read by the browser tests
// as well, as window.gaugePage), the status line, and the way to the server.
// Everything the page does to the panel is a scenario line or a clock command,
// so the server's recording holds it.

export const page = {
  layout: null,    // the layout read last (GET /api/layout)
  layoutId: '',    // the layout the server has, as the last update said
  update: 0,       // the last update announced on the push channel
  shownUpdate: 0,  // the update whose picture is on the canvas
  frames: 0,       // pictures shown, whole or as patches
  // The messages with pictures received: how many whole frames and sets of
  // patches, and their bytes.
  pictures: { whole: 0, patches: 0, wholeBytes: 0, patchBytes: 0 },
  tick: 0,
  paused: false,
  speed: 1,
  model: false,
  scenario: null,  // the scenario playing: position, total, ended, error
  reload: null,    // the last reload's report
  scale: 1,        // CSS pixels per window pixel (the view's zoom)
  view: null,      // the view's zoom and the window's place on the canvas (view.js)
  box: null,       // where the window is drawn on the canvas, in device pixels
  askedScale: 0,   // the scale the page asks the server to draw at (view.js)
  picture: null,   // the scale and size of the picture shown
  overlay: false,  // the overlay is drawn over the frames
  overlayScale: 0, // the scale the overlay shown was drawn at
  overlayPicture: null,  // and the overlay itself, an ImageBitmap
  inspected: null, // the gauge the inspector shows, and the update it was fetched at
  // Edit mode (editor.js, edits.js): whether it is on; the edits held (how
  // many moves, removes and adds, and the steps undo and redo have); the keys
  // of the gauges selected ("0:4": window and gaugeNN; "new:1" for one added);
  // whether a drag is under way; the palette's gauge the next click places;
  // the last save's answer, and how many saves the page made.
  editMode: false,
  edits: null,
  selected: [],
  dragging: false,
  armed: null,
  saved: null,
  savedCount: 0,
};
window.gaugePage = page;

export const byId = (id) => document.getElementById(id);

// Whether the layout the page holds is the server's: only then is the
// picture drawn and a click aimed.
export function layoutReady() {
  return Boolean(page.layout) && page.layout.layout_id === page.layoutId;
}

// The status line: what the last request said when it went wrong, or a note;
// the next request that succeeds clears it.
export function showStatus(text) { byId('status').textContent = text; }

export async function post(path, body, headers = {}) {
  const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'text/plain', ...headers }, body });
  const text = await response.text();
  showStatus(response.ok ? '' : text.trim());
  return { ok: response.ok, status: response.status, text, update: Number(response.headers.get('X-Panel-Update')) || 0 };
}

export function quoted(name) { return /[\s#]/.test(name) ? `"${name}"` : name; }
export function postLines(lines, headers) { return post('/api/script', lines, headers); }

// A control the page changed shows what it asked for until the update that
// answered it: an older update, still on its way, does not pull it back.
export class Pending {
  constructor() { this.since = 0; }
  // Around a request: while it is on its way, and then until its update.
  async around(request) {
    this.since = Infinity;
    const result = await request();
    this.since = result.update || 0;
    return result;
  }
  // Whether an update may set the control.
  follows(update) { return update >= this.since; }
}

// A toggle as the failure and window lists show one: a checkbox, its name, a
// note after it in the dim colour; data names the checkbox (data-key="6").
export function toggleRow({ kind, checked, disabled = false, data, name, note }) {
  const label = document.createElement('label');
  label.className = kind;
  const box = document.createElement('input');
  Object.assign(box, { type: 'checkbox', checked, disabled });
  Object.assign(box.dataset, data);
  const dim = document.createElement('span');
  dim.className = 'note';
  dim.textContent = note;
  label.append(box, name, dim);
  return { label, box };
}
