// Edit mode: gauges placed on the bench and the panel file written back. A
// click selects a gauge (Shift-click several), a drag or the arrow keys move
// the selection (one panel unit, ten with Shift), a drag of the selected
// gauge's lower right corner resizes it, snapped to the grid and to the other
// gauges' edges while "snap" is on; Delete removes it; the palette adds the
// module's gauges (dragged onto the window, or picked and then clicked where
// it goes); Undo and Redo (Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y); Save writes the
// file (edits.js). While editing, each gauge is drawn where the edits put it
// (its picture cut from the frame, its old place dimmed), and clicks go to
// the editing, not to the gauges' mouse rectangles; a drag on empty space
// still pans the view.
import { page, byId, showStatus, layoutReady } from './state.js';
import { canvas, view, paint, onPaint, framePicture } from './canvas.js';
import { onLayout, loadLayout } from './layout.js';
import * as edits from './edits.js';

const editing = () => byId('edit').checked;

let selected = [];    // keys of the gauges selected
let armed = null;     // the palette's gauge placed by the next click
let drag = null;      // the drag under way: its kind, where it began, the places it began from
let preview = null;   // the places the drag shows, by key, until it ends

function tell() {
  page.selected = [...selected];
  page.dragging = Boolean(drag && drag.moved);
}
tell();

// The gauges as the edits and the drag under way leave them.
function shownItems() {
  const list = edits.items();
  if (!preview) return list;
  for (const item of list) {
    const p = preview[item.key];
    if (!p) continue;
    item.units = { ...item.units, ...p };
    if (p.width !== undefined && p.height === undefined && !(item.given && item.given.height))
      item.units.height = p.width * item.aspect;
    item.rect = edits.pixelsOf(item.window, item.units);
    item.moved = true;
    if (p.width !== undefined) item.sized = true;
  }
  return list;
}

// A point of the canvas (CSS pixels) in the picture's pixels, and the window
// shown there with the point in its panel units.
function windowAt(cssX, cssY) {
  const at = view.toWindow(cssX, cssY);
  for (const w of page.layout.windows) {
    if (!w.shown) continue;
    const x = at.x - w.place.x, y = at.y - w.place.y;
    if (x >= 0 && y >= 0 && x < w.width && y < w.height) return { window: w, x: x / w.scale, y: y / w.scale };
  }
  return null;
}

// The handle of a selected gauge's lower right corner, in CSS pixels a side.
const handle = 10;

// What a press at a point of the canvas takes: a selected gauge's corner, a
// gauge, or nothing.
function hit(cssX, cssY) {
  const list = shownItems();
  const at = view.toWindow(cssX, cssY);
  const reach = handle / view.state.zoom;
  for (const item of list) {
    if (!selected.includes(item.key)) continue;
    const r = item.rect;
    if (Math.abs(at.x - (r.x + r.width)) <= reach && Math.abs(at.y - (r.y + r.height)) <= reach) return { item, corner: true };
  }
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const r = list[i].rect;
    if (at.x >= r.x && at.y >= r.y && at.x < r.x + r.width && at.y < r.y + r.height) return { item: list[i], corner: false };
  }
  return null;
}

// Snapping: a value taken to the nearest of the other gauges' edges within a
// few CSS pixels, or else to the grid.
function snapper(item) {
  if (!byId('snap').checked) return { x: Math.round, y: Math.round };
  const grid = Math.max(1, Math.round(Number(byId('grid').value) || 1));
  const w = edits.windowOf(item.window);
  const near = 6 / (view.state.zoom * w.scale);
  const others = shownItems().filter((o) => o.window === item.window && !selected.includes(o.key));
  const edgesX = others.flatMap((o) => [o.units.x, o.units.x + o.units.width]);
  const edgesY = others.flatMap((o) => [o.units.y, o.units.y + o.units.height]);
  const toGrid = (v) => Math.round(v / grid) * grid;
  // The start of a span of size: its start or its end on an edge, or its start on the grid.
  const span = (edges) => (v, size) => {
    let best = null;
    for (const e of edges) {
      for (const d of [e - v, e - (v + size)]) if (Math.abs(d) <= near && (best === null || Math.abs(d) < Math.abs(best))) best = d;
    }
    return best === null ? toGrid(v) : Math.round(v + best);
  };
  const edge = (edges) => (v) => {
    const e = edges.find((x) => Math.abs(x - v) <= near);
    return e === undefined ? toGrid(v) : e;
  };
  return { x: span(edgesX), y: span(edgesY), edgeX: edge(edgesX), edgeY: edge(edgesY) };
}

function select(key, add) {
  if (!add) selected = key ? [key] : [];
  else if (selected.includes(key)) selected = selected.filter((k) => k !== key);
  else selected = [...selected, key];
  tell();
  showSelection();
  paint();
}

// The view pans only on a press that the editing does not take.
view.claims = (e) => editing() && e.button === 0 && (armed !== null || hit(e.offsetX, e.offsetY) !== null);

canvas.addEventListener('pointerdown', (e) => {
  if (!editing() || e.button !== 0 || !layoutReady()) return;
  canvas.focus();
  if (armed) {
    placeFromPalette(armed, e.offsetX, e.offsetY);
    return;
  }
  const at = hit(e.offsetX, e.offsetY);
  if (!at) {
    if (!e.shiftKey) select(null, false);
    return;
  }
  if (e.shiftKey) {
    select(at.item.key, true);
    if (!selected.includes(at.item.key)) return;
  } else if (!selected.includes(at.item.key)) {
    select(at.item.key, false);
  }
  const starts = {};
  for (const item of shownItems()) if (selected.includes(item.key)) starts[item.key] = item;
  drag = { corner: at.corner, grabbed: at.item.key, from: view.toWindow(e.offsetX, e.offsetY), starts, moved: false };
  canvas.setPointerCapture(e.pointerId);
});

canvas.addEventListener('pointermove', (e) => {
  if (!editing()) return;
  if (!drag) {
    const at = armed ? null : hit(e.offsetX, e.offsetY);
    canvas.style.cursor = armed ? 'copy' : at ? (at.corner ? 'nwse-resize' : 'move') : 'default';
    return;
  }
  const to = view.toWindow(e.offsetX, e.offsetY);
  const grabbed = drag.starts[drag.grabbed];
  const scale = edits.windowOf(grabbed.window).scale;
  const dx = (to.x - drag.from.x) / scale, dy = (to.y - drag.from.y) / scale;
  if (!drag.moved && Math.hypot(dx * scale * view.state.zoom, dy * scale * view.state.zoom) < 3) return;
  drag.moved = true;
  const snap = snapper(grabbed);
  const u = grabbed.units;
  preview = {};
  if (drag.corner) {
    const right = snap.edgeX ? snap.edgeX(u.x + u.width + dx) : Math.round(u.x + u.width + dx);
    const p = { x: u.x, y: u.y, width: Math.max(1, Math.round(right - u.x)) };
    if (grabbed.given && grabbed.given.height && !grabbed.added) {
      const bottom = snap.edgeY ? snap.edgeY(u.y + u.height + dy) : Math.round(u.y + u.height + dy);
      p.height = Math.max(1, Math.round(bottom - u.y));
    }
    preview[drag.grabbed] = p;
  } else {
    // The gauge grabbed snaps; the others of the selection keep their places about it.
    const ox = snap.x(u.x + dx, u.width) - u.x, oy = snap.y(u.y + dy, u.height) - u.y;
    for (const [key, item] of Object.entries(drag.starts))
      preview[key] = { x: Math.round(item.units.x + ox), y: Math.round(item.units.y + oy) };
  }
  tell();
  showSelection();
  paint();
});

function endDrag() {
  if (!drag) return;
  const done = drag.moved ? preview : null;
  const starts = drag.starts;
  drag = null;
  preview = null;
  if (done) {
    edits.change((e) => {
      for (const [key, p] of Object.entries(done)) {
        const item = starts[key];
        const to = { x: p.x, y: p.y };
        if (p.width !== undefined) to.width = p.width;
        if (p.height !== undefined) to.height = p.height;
        edits.place(e, item, to);
      }
    });
  }
  tell();
  showSelection();
  paint();
}
canvas.addEventListener('pointerup', endDrag);
canvas.addEventListener('pointercancel', endDrag);

// The selection moved by the keys, in panel units.
function nudge(dx, dy) {
  const list = shownItems().filter((item) => selected.includes(item.key));
  if (!list.length) return;
  edits.change((e) => {
    for (const item of list) edits.place(e, item, { x: item.units.x + dx, y: item.units.y + dy });
  });
  showSelection();
  paint();
}

function removeSelected() {
  const list = shownItems().filter((item) => selected.includes(item.key));
  if (!list.length) return;
  edits.change((e) => { for (const item of list) edits.remove(e, item); });
  select(null, false);
}

function undoRedo(back) {
  if (!(back ? edits.undo() : edits.redo())) return;
  const keys = new Set(edits.items().map((item) => item.key));
  selected = selected.filter((k) => keys.has(k));
  tell();
  showSelection();
  paint();
}

const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
document.addEventListener('keydown', (e) => {
  if (!editing()) return;
  const typing = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLSelectElement;
  const key = e.key.toLowerCase();
  if ((e.ctrlKey || e.metaKey) && (key === 'z' || key === 'y')) {
    if (typing) return;
    e.preventDefault();
    undoRedo(key === 'z' && !e.shiftKey);
    return;
  }
  if (typing || e.ctrlKey || e.altKey || e.metaKey) return;
  if (arrows[e.key]) {
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    nudge(arrows[e.key][0] * step, arrows[e.key][1] * step);
  } else if (e.key === 'Delete' || e.key === 'Backspace') {
    e.preventDefault();
    removeSelected();
  } else if (e.key === 'Escape') {
    arm(null);
    select(null, false);
  }
});

// ---------------------------------------------------------------------------
// The palette

function placeFromPalette(name, cssX, cssY) {
  const gauge = page.layout.palette.find((g) => g.name === name);
  const at = windowAt(cssX, cssY);
  if (!gauge) return;
  if (!at) {
    showStatus('a gauge goes onto a window: drop it on one');
    return;
  }
  const snap = snapper({ window: at.window.number });
  let key;
  edits.change((e) => { key = edits.add(e, at.window.number, gauge, snap.x(at.x, 0), snap.y(at.y, 0)); });
  arm(null);
  select(key, false);
}

function arm(name) {
  armed = name;
  page.armed = name;
  for (const b of byId('palette').querySelectorAll('button')) b.classList.toggle('armed', b.dataset.name === name);
  canvas.style.cursor = name ? 'copy' : 'default';
}

function showPalette(layout) {
  const list = byId('palette');
  list.replaceChildren(...layout.palette.map((g) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.draggable = true;
    b.dataset.name = g.name;
    b.title = `${g.name}: ${g.width} units wide; drag it onto the window, or pick it and click where it goes`;
    const width = document.createElement('span');
    width.className = 'note';
    width.textContent = String(g.width);
    b.append(g.name, width);
    b.addEventListener('click', () => arm(armed === g.name ? null : g.name));
    b.addEventListener('dragstart', (e) => {
      e.dataTransfer.setData('text/plain', g.name);
      e.dataTransfer.effectAllowed = 'copy';
    });
    return b;
  }));
  arm(layout.palette.some((g) => g.name === armed) ? armed : null);
}
canvas.addEventListener('dragover', (e) => {
  if (!editing()) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
});
canvas.addEventListener('drop', (e) => {
  if (!editing()) return;
  e.preventDefault();
  placeFromPalette(e.dataTransfer.getData('text/plain'), e.offsetX, e.offsetY);
});

// ---------------------------------------------------------------------------
// The side bar: the lines selected, the buttons

// A place as a gauge line writes it: x, y[, w[, h]].
function placeText(item) {
  const u = item.units, parts = [u.x, u.y];
  if (item.sized || item.given.width || item.given.height) parts.push(Math.round(u.width));
  if (item.given.height) parts.push(Math.round(u.height));
  return parts.join(', ');
}

function showSelection() {
  const lines = byId('edit-lines');
  const list = shownItems().filter((item) => selected.includes(item.key));
  lines.replaceChildren(...list.map((item) => {
    const row = document.createElement('div');
    row.className = 'edit-line';
    const where = document.createElement('div');
    where.className = 'note';
    if (item.added) {
      const module = edits.windowOf(item.window).module;
      where.textContent = `a new line of Window${String(item.window).padStart(2, '0')}`;
      row.append(where, `${module}!${item.name}, ${placeText(item)}`);
    } else {
      where.textContent = `line ${item.line}${item.moved ? ` · to be ${placeText(item)}` : ''}`;
      row.append(where, item.text);
    }
    return row;
  }));
  if (!list.length) lines.textContent = 'click a gauge to select it (Shift-click: several)';
  const count = edits.pending();
  byId('edit-count').textContent = count ? `${count} edit${count === 1 ? '' : 's'} not saved` : 'nothing to save';
  byId('undo').disabled = !page.edits.undo;
  byId('redo').disabled = !page.edits.redo;
  byId('save-panel').disabled = !count || !page.layout || !page.layout.editable;
}

// ---------------------------------------------------------------------------
// The window as the edits leave it

const dim = 'rgba(12, 14, 13, 0.78)';
onPaint((context, box, k) => {
  if (!editing()) return;
  const frame = framePicture();
  const f = frame.width / page.layout.width;
  const device = (r) => ({ x: box.x + r.x * k, y: box.y + r.y * k, width: r.width * k, height: r.height * k });
  const list = shownItems();
  // The places left: dimmed, under whatever now stands there.
  context.fillStyle = dim;
  for (const g of edits.removed()) { const d = device(g.rect); context.fillRect(d.x, d.y, d.width, d.height); }
  for (const item of list) {
    if (!item.moved || item.added) continue;
    const d = device(item.from);
    context.fillRect(d.x, d.y, d.width, d.height);
  }
  // The gauges moved: their pictures cut from the frame, at their new places,
  // each within its window as the window draws it; a gauge drawn after one
  // moved over it (the window draws them in order), or over a place dimmed,
  // is drawn again over it.
  context.imageSmoothingEnabled = true;
  const meets = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const drawn = [...edits.removed().map((g) => ({ window: g.window, rect: g.rect })),
    ...list.filter((item) => item.moved && !item.added).map((item) => ({ window: item.window, rect: item.from }))];
  for (const item of list) {
    const under = drawn.some((o) => o.window === item.window && meets(o.rect, item.rect));
    if (item.moved || item.added) drawn.push(item);
    else if (!under) continue;
    const d = device(item.rect);
    const w = edits.windowOf(item.window), clip = device({ ...w.place, width: w.width, height: w.height });
    context.save();
    context.beginPath();
    context.rect(clip.x, clip.y, clip.width, clip.height);
    context.clip();
    if (item.added) {
      context.fillStyle = 'rgba(70, 140, 200, 0.35)';
      context.fillRect(d.x, d.y, d.width, d.height);
      context.fillStyle = '#e6ece8';
      context.font = `${Math.round(12 * view.ratio)}px sans-serif`;
      context.fillText(item.name, d.x + 4 * view.ratio, d.y + 14 * view.ratio, Math.max(1, d.width - 8 * view.ratio));
    } else {
      const s = item.from;
      context.drawImage(frame, s.x * f, s.y * f, s.width * f, s.height * f, d.x, d.y, d.width, d.height);
    }
    context.restore();
  }
  // Every gauge's frame, the selection's bright with its corner's handle.
  for (const item of list) {
    const d = device(item.rect);
    const chosen = selected.includes(item.key);
    context.lineWidth = view.ratio * (chosen ? 2 : 1);
    context.strokeStyle = chosen ? '#ffd23c' : item.moved || item.added ? 'rgba(120, 200, 255, 0.8)' : 'rgba(230, 236, 232, 0.35)';
    context.strokeRect(d.x, d.y, d.width, d.height);
    if (!chosen) continue;
    const h = handle * view.ratio * 0.8;
    context.fillStyle = '#ffd23c';
    context.fillRect(d.x + d.width - h / 2, d.y + d.height - h / 2, h, h);
  }
});

// ---------------------------------------------------------------------------
// The mode and its buttons

function setMode() {
  const on = editing();
  byId('editor').hidden = !on;
  page.editMode = on;
  if (on) byId('inspect').checked = false;
  if (!on) {
    arm(null);
    canvas.style.cursor = 'default';
  }
  showSelection();
  paint();
}
byId('edit').addEventListener('change', setMode);
byId('inspect').addEventListener('change', () => {
  if (!byId('inspect').checked || !editing()) return;
  byId('edit').checked = false;
  setMode();
});
byId('undo').addEventListener('click', () => undoRedo(true));
byId('redo').addEventListener('click', () => undoRedo(false));
byId('save-panel').addEventListener('click', async () => {
  const result = await edits.save();
  if (result.status === 409 && !layoutReady()) loadLayout();
  if (!result.ok) return;
  selected = [];
  tell();
  showSelection();
  paint();
  page.savedCount += 1;
});

onLayout((layout) => {
  edits.followLayout(layout);
  const keys = new Set(edits.items().map((item) => item.key));
  selected = selected.filter((k) => keys.has(k));
  tell();
  byId('edit').disabled = !layout.editable;
  byId('edit').parentElement.title = layout.editable
    ? 'place gauges: select, drag, resize by the corner, add from the palette; Save writes the panel file'
    : 'serve shows the module\'s gauges in rows, with no panel file to write: start it with --panel FILE';
  showPalette(layout);
  showSelection();
});
