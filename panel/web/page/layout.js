// The layout: the windows shown, their size and titles, the placed gauges'
// rectangles and their mouse rectangles, as the server has them (GET
// /api/layout), and the mouse over them as the panel's mouse rectangles have
// it. The page reads it again whenever the server's changes (a gauge placed,
// a window shown, a reload, another run of serve); until it has, nothing is
// drawn or clicked. A mode that moves gauges builds on what this module holds.
import { page, byId, quoted, postLines, showStatus, layoutReady } from './state.js';
import { canvas, view, loadOverlay } from './canvas.js';
import { showControls } from './controls.js';

// Cursors by the host's cursor numbers; any other shows the arrow.
const cursors = { 5: 'pointer', [-1]: 'default', 0: 'default' };

// Whoever shows a part of the layout besides the controls (the windows, the
// reload, the timeline) asks to be told of each one read.
const readers = [];
export function onLayout(reader) { readers.push(reader); }

// One request at a time: a layout asked for while one is on its way is asked
// for again once it has come.
let loading = false, again = false;
export async function loadLayout() {
  if (loading) {
    again = true;
    return;
  }
  loading = true;
  try {
    do {
      again = false;
      show(await (await fetch('/api/layout')).json());
    } while (again);
  } finally {
    loading = false;
  }
}

function show(layout) {
  page.layout = layout;
  if (!page.layoutId) page.layoutId = layout.layout_id;
  byId('title').textContent = layout.title;
  document.title = `${layout.title} · gaugepanel serve`;
  showControls(layout);
  for (const reader of readers) reader(layout);
  view.setLayout(layout);
  if (byId('overlay').checked) loadOverlay();
}

// What an update says of the layout: the page reads it again when it is not
// the one it holds.
export function followLayout(layoutId) {
  page.layoutId = layoutId;
  if (!layoutReady()) loadLayout();
}

// The gauge and mouse rectangle under a point of the canvas (CSS pixels).
export function gaugeAt(cssX, cssY) {
  if (!layoutReady()) return null;
  const { x, y } = view.toWindow(cssX, cssY);
  const gauges = page.layout.gauges;
  for (let i = gauges.length - 1; i >= 0; i -= 1) {
    const g = gauges[i], r = g.rect;
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height) continue;
    const fx = Math.floor((x - r.x) / g.sx), fy = Math.floor((y - r.y) / g.sy);
    const child = g.rectangles.find((c) => c.x <= fx && fx < c.x + c.width && c.y <= fy && fy < c.y + c.height);
    return { gauge: g, x: fx, y: fy, child };
  }
  return null;
}

// The tooltip's text: the child rectangle's help id, or the gauge's; none for 0.
function tooltipText(at) {
  const id = at.child && at.child.help_id ? at.child.help_id : at.gauge.help_id;
  return id ? `${at.gauge.alias} · tooltip ${id}` : '';
}

// The tooltip beside the pointer, kept inside the browser's window.
function placeTooltip(tip, e) {
  const gap = { x: 14, y: 16 };
  const width = tip.offsetWidth, height = tip.offsetHeight;
  let left = e.clientX + gap.x, top = e.clientY + gap.y;
  if (left + width > window.innerWidth - 2) left = Math.max(2, e.clientX - gap.x - width);
  if (top + height > window.innerHeight - 2) top = Math.max(2, e.clientY - gap.y - height);
  tip.style.left = `${left}px`;
  tip.style.top = `${top}px`;
}

canvas.addEventListener('pointermove', (e) => {
  const tip = byId('tooltip');
  // In edit mode the pointer is the editing's (editor.js).
  if (byId('edit').checked) { tip.hidden = true; return; }
  const at = gaugeAt(e.offsetX, e.offsetY);
  canvas.style.cursor = at && at.child ? (cursors[at.child.cursor] || 'default') : 'default';
  const text = at ? tooltipText(at) : '';
  if (!text) { tip.hidden = true; return; }
  tip.textContent = text;
  tip.hidden = false;
  placeTooltip(tip, e);
});
canvas.addEventListener('pointerleave', () => { byId('tooltip').hidden = true; });
canvas.addEventListener('click', async (e) => {
  // A drag's end, or the inspector's click (inspector.js), is no click on the panel.
  if (view.dragged || e.altKey || byId('inspect').checked || byId('edit').checked) return;
  canvas.focus();
  if (!layoutReady()) {
    showStatus('the layout is being read again: click once it shows');
    return;
  }
  const at = gaugeAt(e.offsetX, e.offsetY);
  // A click outside every child rectangle calls no routine: it is not sent.
  if (!at || !at.child) return;
  // Aimed with this layout: a server whose layout has changed refuses it.
  const result = await postLines(`click ${quoted(at.gauge.alias)} ${at.x} ${at.y}`,
    { 'X-Panel-Layout': page.layout.layout_id });
  if (result.status === 409) loadLayout();
});
