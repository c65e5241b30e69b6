// The designer's edits of the panel file, before they are saved: gauges of
// the file moved or resized (by window and gaugeNN), removed, and new ones
// added from the palette; where each gauge stands with them, in panel units
// and in the picture's pixels; undo and redo; and the save (POST /api/panel),
// after which the server reads the file again and the page its layout.
import { page, showStatus } from './state.js';

// A gauge of the file by its window and number: "0:4".
export const keyOf = (window, number) => `${window}:${number}`;

let edits = empty();
let undone = [], redone = [];
let nextAdd = 1;

function empty() { return { moves: {}, removes: {}, adds: [] }; }
const copy = (e) => JSON.parse(JSON.stringify(e));

// What the tests read: the edits held and how many steps undo and redo have.
function told() {
  page.edits = { moves: Object.keys(edits.moves).length, removes: Object.keys(edits.removes).length,
    adds: edits.adds.length, undo: undone.length, redo: redone.length };
}
told();

// A change of the edits, as one step of undo: change(edits) makes it.
export function change(make) {
  const before = copy(edits);
  make(edits);
  if (JSON.stringify(before) === JSON.stringify(edits)) return;
  undone.push(before);
  redone = [];
  told();
}

export function undo() {
  if (!undone.length) return false;
  redone.push(edits);
  edits = undone.pop();
  told();
  return true;
}

export function redo() {
  if (!redone.length) return false;
  undone.push(edits);
  edits = redone.pop();
  told();
  return true;
}

export const pending = () => Object.keys(edits.moves).length + Object.keys(edits.removes).length + edits.adds.length;

// The window of the layout by its number.
export const windowOf = (number) => page.layout.windows.find((w) => w.number === number);

// A place in panel units as the picture shows it, in its pixels: as the
// server lays a gauge out (each edge rounded at the window's scale).
export function pixelsOf(window, u) {
  const w = windowOf(window), s = w.scale, edge = (v) => Math.round(v * s);
  const left = edge(u.x), top = edge(u.y);
  return { x: w.place.x + left, y: w.place.y + top,
    width: Math.max(1, edge(u.x + u.width) - left), height: Math.max(1, edge(u.y + u.height) - top) };
}

// Every gauge as the edits leave it, in drawing order (the file's first, then
// those added): key, window, name, its place in units (x, y, width, height),
// the width and height the line is to give (null for none), its line, and
// whether the edits moved, resized or added it.
export function items() {
  if (!page.layout) return [];
  const list = [];
  for (const g of page.layout.gauges) {
    if (g.gauge === null || g.gauge === undefined) continue;  // placed by a script: no line to edit
    const key = keyOf(g.window, g.gauge);
    if (edits.removes[key]) continue;
    const m = edits.moves[key];
    const width = m && m.width !== null ? m.width : g.units.width;
    const height = m && m.height !== null ? m.height
      : (m && m.width !== null ? m.width * (g.units.height / g.units.width) : g.units.height);
    list.push({ key, window: g.window, name: g.name, alias: g.alias, gauge: g.gauge, line: g.line, text: g.text,
      given: g.given, from: g.rect, moved: Boolean(m), sized: Boolean(m && m.width !== null),
      units: { x: m ? m.x : g.units.x, y: m ? m.y : g.units.y, width, height },
      aspect: g.units.height / g.units.width });
  }
  for (const a of edits.adds) {
    list.push({ key: `new:${a.id}`, window: a.window, name: a.name, added: true, given: { width: false, height: false },
      units: { x: a.x, y: a.y, width: a.width, height: a.width * a.aspect }, aspect: a.aspect, sized: a.sized });
  }
  for (const item of list) item.rect = pixelsOf(item.window, item.units);
  return list;
}

// The gauges of the file the edits took away: where they stood.
export function removed() {
  if (!page.layout) return [];
  return page.layout.gauges.filter((g) => g.gauge !== null && g.gauge !== undefined && edits.removes[keyOf(g.window, g.gauge)]);
}

// Puts a gauge (an item) at to, in panel units: {x, y[, width[, height]]}, a
// width or height given only when it is resized; a gauge of the file put back
// where the file has it holds no edit.
export function place(e, item, to) {
  if (item.added) {
    const a = e.adds.find((x) => `new:${x.id}` === item.key);
    Object.assign(a, { x: to.x, y: to.y });
    if (to.width !== undefined) Object.assign(a, { width: to.width, sized: true });
    return;
  }
  const g = page.layout.gauges.find((x) => keyOf(x.window, x.gauge) === item.key);
  const before = e.moves[item.key] || { width: null, height: null };
  const m = { x: to.x, y: to.y, width: before.width, height: before.height, text: g.text };
  if (to.width !== undefined) m.width = to.width;
  if (to.height !== undefined) m.height = to.height;
  // Back where the file has it: no edit.
  if (m.x === g.units.x && m.y === g.units.y && m.width === null && m.height === null) delete e.moves[item.key];
  else e.moves[item.key] = m;
}

export function remove(e, item) {
  if (item.added) {
    e.adds = e.adds.filter((a) => `new:${a.id}` !== item.key);
    return;
  }
  delete e.moves[item.key];
  e.removes[item.key] = page.layout.gauges.find((x) => keyOf(x.window, x.gauge) === item.key).text;
}

// A gauge of the palette added at x, y in a window; its key.
export function add(e, window, gauge, x, y) {
  const id = nextAdd++;
  e.adds.push({ id, window, name: gauge.name, x, y, width: gauge.width, aspect: gauge.height / gauge.width, sized: false });
  return `new:${id}`;
}

// A layout read anew: an edit of a gauge whose line now reads otherwise (the
// file changed meanwhile), or that is no longer shown (its window hidden), no
// longer says what the designer sees, and goes.
export function followLayout(layout) {
  const texts = {};
  for (const g of layout.gauges) if (g.gauge !== null && g.gauge !== undefined) texts[keyOf(g.window, g.gauge)] = g.text;
  const windows = new Set(layout.windows.filter((w) => w.shown).map((w) => w.number));
  let dropped = 0;
  for (const [key, m] of Object.entries(edits.moves)) if (texts[key] !== m.text) { delete edits.moves[key]; dropped += 1; }
  for (const [key, text] of Object.entries(edits.removes)) if (texts[key] !== text) { delete edits.removes[key]; dropped += 1; }
  const adds = edits.adds.filter((a) => windows.has(a.window));
  dropped += edits.adds.length - adds.length;
  edits.adds = adds;
  if (dropped) {
    undone = [];
    redone = [];
    showStatus(`${dropped} edit${dropped === 1 ? ' was' : 's were'} left out: ${dropped === 1 ? 'its gauge is' : 'their gauges are'} no longer shown as ${dropped === 1 ? 'it was' : 'they were'} edited`);
  }
  told();
}

// The request's body: every edit, each with its window.
function request() {
  const list = [];
  const number = (key) => Number(key.split(':')[1]);
  const windowOfKey = (key) => Number(key.split(':')[0]);
  for (const [key, m] of Object.entries(edits.moves)) {
    const e = { window: windowOfKey(key), move: number(key), x: m.x, y: m.y };
    if (m.width !== null) e.width = Math.round(m.width);
    if (m.height !== null) e.height = Math.round(m.height);
    list.push(e);
  }
  for (const key of Object.keys(edits.removes)) list.push({ window: windowOfKey(key), remove: number(key) });
  for (const a of edits.adds) {
    const e = { window: a.window, add: a.name, x: a.x, y: a.y };
    if (a.sized) e.width = a.width;
    list.push(e);
  }
  return { edits: list };
}

// Saves the edits: resolves with the server's answer ({ok, status, text}); on
// success the edits and their history are done with.
export async function save() {
  const response = await fetch('/api/panel', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Panel-Layout': page.layout.layout_id },
    body: JSON.stringify(request()),
  });
  const text = await response.text();
  if (!response.ok) {
    showStatus(text.trim());
    return { ok: false, status: response.status, text };
  }
  const answer = JSON.parse(text);
  edits = empty();
  undone = [];
  redone = [];
  told();
  const changed = new Set(answer.changes.map((c) => c.key)).size;
  showStatus(`saved: ${changed} line${changed === 1 ? '' : 's'} of the panel file changed` +
    (answer.notes.length ? `; ${answer.notes[0]}` : '') + (answer.reload.ok ? '' : `; it does not load: ${answer.reload.message}`));
  page.saved = answer;
  return { ok: true, status: response.status, answer };
}
