// The layout: the window's size and title, the placed gauges' rectangles and
// their mouse rectangles, as the server has them (GET /api/layout), and the
// mouse over them as the panel's mouse rectangles have it. A mode that moves
// gauges builds on what this module holds.
import { page, byId, quoted, postLines } from './state.js';
import { canvas, view, loadOverlay } from './canvas.js';
import { showControls } from './controls.js';

// Cursors by the host's cursor numbers; any other shows the arrow.
const cursors = { 5: 'pointer', [-1]: 'default', 0: 'default' };

export async function loadLayout() {
  const response = await fetch('/api/layout');
  const layout = await response.json();
  page.layout = layout;
  byId('title').textContent = layout.title;
  document.title = `${layout.title} · gaugepanel serve`;
  showControls(layout);
  view.setLayout(layout);
  if (byId('overlay').checked) loadOverlay();
}

// The gauge and mouse rectangle under a point of the canvas (CSS pixels).
export function gaugeAt(cssX, cssY) {
  if (!page.layout) return null;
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

function tooltipText(at) {
  const id = at.child && at.child.help_id ? at.child.help_id : at.gauge.help_id;
  return `${at.gauge.alias} · tooltip ${id}`;
}

canvas.addEventListener('pointermove', (e) => {
  const at = gaugeAt(e.offsetX, e.offsetY);
  const tip = byId('tooltip');
  canvas.style.cursor = at && at.child ? (cursors[at.child.cursor] || 'default') : 'default';
  if (!at) { tip.hidden = true; return; }
  tip.textContent = tooltipText(at);
  tip.hidden = false;
  tip.style.left = `${canvas.offsetLeft + e.offsetX + 14}px`;
  tip.style.top = `${canvas.offsetTop + e.offsetY + 16}px`;
});
canvas.addEventListener('pointerleave', () => { byId('tooltip').hidden = true; });
canvas.addEventListener('click', (e) => {
  // A drag's end, or the inspector's click (inspector.js), is no click on the panel.
  if (view.dragged || e.altKey || byId('inspect').checked) return;
  const at = gaugeAt(e.offsetX, e.offsetY);
  // A click outside every child rectangle calls no routine: it is not sent.
  if (!at || !at.child) return;
  postLines(`click ${quoted(at.gauge.alias)} ${at.x} ${at.y}`);
});
