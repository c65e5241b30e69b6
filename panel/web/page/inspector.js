// The gauge inspector: in inspect mode a click on a gauge (or, in any mode,
// an Alt-click) shows what its records say and how it stands, as the server
// answers GET /api/gauge (describe --json's facts, the state's show): each
// element with its value, direction, turned angle, icon state, hidden flag and
// its failure action for every key it lists (none among them); each needle's
// calibration table as a plot of value against angle with the needle's
// current point on it; the gauge's mouse rectangles, outlined on the window.
// It follows every update while it is open.
import { page, byId, showStatus } from './state.js';
import { canvas, showHighlight } from './canvas.js';
import { gaugeAt } from './layout.js';

const svg = 'http://www.w3.org/2000/svg';
let inspected = null;  // the alias shown
let loading = false, again = false;

function cell(row, text, name) {
  const td = document.createElement('td');
  td.textContent = text;
  if (name) td.className = name;
  row.append(td);
  return td;
}

function table(head, rows) {
  const t = document.createElement('table');
  const h = document.createElement('tr');
  for (const name of head) {
    const th = document.createElement('th');
    th.textContent = name;
    h.append(th);
  }
  t.append(h, ...rows);
  return t;
}

const failureName = (key) => {
  const f = page.layout && page.layout.failures.find((x) => x.key === key);
  return f ? f.name : 'failure';
};
const shown = (v) => (v === undefined ? '' : String(v));

// A field of an element: its name and its value, the value in a span of the
// field's class, as the numbers came (so that they read back the same).
function field(parent, name, value) {
  if (value === undefined || value === '') return;
  const item = document.createElement('span');
  item.className = 'field';
  const v = document.createElement('span');
  v.className = name;
  v.textContent = value;
  item.append(`${name} `, v);
  parent.append(item);
}

// Each element in drawing order: what its record says, then how it stands.
function elementBlocks(facts, state) {
  return facts.elements.map((e, i) => {
    const s = state.elements[i] || {};
    const block = document.createElement('div');
    block.className = 'element';
    block.dataset.index = i;
    const head = document.createElement('div');
    head.innerHTML = '<b></b> ';
    head.querySelector('b').textContent = `${i + 1} ${e.kind}`;
    field(head, 'bitmap', e.bitmaps.join(', '));
    field(head, 'token', shown(e.token));
    const now = document.createElement('div');
    for (const name of ['value', 'direction', 'turned', 'state', 'hidden']) field(now, name, shown(s[name]));
    const failures = document.createElement('div');
    failures.className = 'failures';
    failures.textContent = e.failures.length === 0 ? 'no failures listed'
      : `failures: ${e.failures.map((f) => `${f.key} ${f.action} (${failureName(f.key)})`).join(', ')}`;
    block.append(head, now, failures);
    return block;
  });
}

// A needle's table: value along, angle up, the entries joined in order and the
// current point (its value and turned angle) marked on them.
function calibrationPlot(index, element, state) {
  const w = 300, h = 170, pad = { left: 44, right: 10, top: 10, bottom: 28 };
  const points = element.table.map((t) => [t.value, t.angle]);
  const current = [state.value, state.turned];
  const all = [...points, current];
  const range = (k) => {
    const lo = Math.min(...all.map((p) => p[k])), hi = Math.max(...all.map((p) => p[k]));
    return hi > lo ? [lo, hi] : [lo - 1, hi + 1];
  };
  const [x0, x1] = range(0), [y0, y1] = range(1);
  const px = (v) => pad.left + ((v - x0) / (x1 - x0)) * (w - pad.left - pad.right);
  const py = (a) => h - pad.bottom - ((a - y0) / (y1 - y0)) * (h - pad.top - pad.bottom);
  const plot = document.createElementNS(svg, 'svg');
  plot.setAttribute('viewBox', `0 0 ${w} ${h}`);
  plot.setAttribute('class', 'calibration');
  plot.dataset.element = index;
  const add = (name, attributes, text) => {
    const node = document.createElementNS(svg, name);
    for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
    if (text !== undefined) node.textContent = text;
    plot.append(node);
    return node;
  };
  add('rect', { x: pad.left, y: pad.top, width: w - pad.left - pad.right, height: h - pad.top - pad.bottom, class: 'frame' });
  add('polyline', { points: points.map(([v, a]) => `${px(v)},${py(a)}`).join(' '), class: 'table' });
  for (const [v, a] of points) {
    const dot = add('circle', { cx: px(v), cy: py(a), r: 2.5, class: 'entry' });
    Object.assign(dot.dataset, { value: v, angle: a });
  }
  const now = add('circle', { cx: px(current[0]), cy: py(current[1]), r: 4, class: 'current' });
  Object.assign(now.dataset, { value: current[0], angle: current[1] });
  add('title', {}, `value ${current[0]}, turned ${current[1]}°`);
  add('text', { x: pad.left, y: h - 8, class: 'axis' }, String(x0));
  add('text', { x: w - pad.right, y: h - 8, class: 'axis end' }, `${x1} (value)`);
  add('text', { x: pad.left - 4, y: h - pad.bottom, class: 'axis side' }, `${Math.round(y0)}°`);
  add('text', { x: pad.left - 4, y: pad.top + 8, class: 'axis side' }, `${Math.round(y1)}°`);
  const box = document.createElement('figure');
  const caption = document.createElement('figcaption');
  caption.textContent = `element ${index + 1}: token ${element.token}, ${element.table.length} entries; now ${current[0]} at ${current[1]}°`;
  box.append(caption, plot);
  return box;
}

function mouseRows(facts) {
  return facts.mouse_rectangles.map((m) => {
    const row = document.createElement('tr');
    cell(row, m.type, 'type');
    cell(row, `${m.box.x},${m.box.y} ${m.box.width}x${m.box.height}`, 'box');
    cell(row, String(m.cursor), 'cursor');
    cell(row, String(m.help_id), 'help');
    cell(row, `0x${m.flags.toString(16)}`, 'flags');
    cell(row, m.event ? String(m.event) : '', 'event');
    cell(row, m.routine ? 'yes' : '', 'routine');
    return row;
  });
}

function show(answer, update) {
  const { describe: facts, state } = answer;
  const needles = facts.elements.map((e, i) => [e, i]).filter(([e]) => e.table);
  byId('inspector-title').textContent = `${answer.alias} · help ${facts.help_id} · ${facts.width_mm} mm`;
  byId('inspector-body').replaceChildren(
    ...elementBlocks(facts, state),
    ...needles.map(([e, i]) => calibrationPlot(i, e, state.elements[i])),
    table(['mouse', 'box', 'cursor', 'help', 'flags', 'event', 'routine'], mouseRows(facts)));
  byId('inspector').hidden = false;
  page.inspected = { alias: answer.alias, update };
  const g = page.layout.gauges.find((x) => x.alias === answer.alias);
  showHighlight(g ? [g.rect, ...facts.mouse_rectangles.filter((m) => m.box.width > 0 && m.box.height > 0)
    .map((m) => ({ x: g.rect.x + m.box.x * g.sx, y: g.rect.y + m.box.y * g.sy, width: m.box.width * g.sx,
      height: m.box.height * g.sy }))] : []);
}

// Fetches the gauge's answer, one at a time: an update while one is on its
// way asks again once it is in.
async function load() {
  if (!inspected) return;
  if (loading) { again = true; return; }
  loading = true;
  try {
    do {
      again = false;
      const at = page.update;  // the answer shows this update, or a later one
      const response = await fetch(`/api/gauge?alias=${encodeURIComponent(inspected)}`);
      if (!response.ok) { showStatus((await response.text()).trim()); close(); break; }
      const answer = await response.json();
      if (inspected === answer.alias) show(answer, at);
    } while (again && inspected);
  } finally {
    loading = false;
  }
}

export function inspect(alias) {
  inspected = alias;
  load();
}

function close() {
  inspected = null;
  page.inspected = null;
  byId('inspector').hidden = true;
  showHighlight([]);
}

// Whether a click is the inspector's: in inspect mode, or with Alt held.
export function inspects(e) { return byId('inspect').checked || e.altKey; }

canvas.addEventListener('click', (e) => {
  if (!inspects(e) || byId('edit').checked) return;
  const at = gaugeAt(e.offsetX, e.offsetY);
  if (at) inspect(at.gauge.alias);
});
byId('inspector-close').addEventListener('click', close);
// Every update while open, and a layout that no longer holds the gauge closes it.
window.addEventListener('panel-update', () => load());
