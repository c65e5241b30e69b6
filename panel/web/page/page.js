// The live panel: frames and updates from the push channel, the mouse and the
// controls through the server's HTTP interface. Everything the page does to the
// panel is a scenario line or a clock command, so the server's recording holds it.
'use strict';

// What the page shows, read by the browser tests as well.
const page = {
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
  scale: 1,        // CSS pixels per window pixel
  overlay: false,  // the overlay is drawn over the frames
};
window.gaugePage = page;

const byId = (id) => document.getElementById(id);
const canvas = byId('panel');
const context = canvas.getContext('2d');
// The window as the server last sent it: the whole frame with the patches since
// drawn over it, in window pixels.
let frame = null;
let overlay = null;  // the designer's overlay while it is asked for, an ImageBitmap

// Cursors by the host's cursor numbers; any other shows the arrow.
const cursors = { 5: 'pointer', [-1]: 'default', 0: 'default' };

// The status line: what went wrong, or nothing.
function showStatus(text) { byId('status').textContent = text; }

async function post(path, body) {
  const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body });
  const text = await response.text();
  if (!response.ok) showStatus(text.trim());
  return { ok: response.ok, text, update: Number(response.headers.get('X-Panel-Update')) || 0 };
}

function quoted(name) { return /[\s#]/.test(name) ? `"${name}"` : name; }
function postLines(lines) { return post('/api/script', lines); }

// ---------------------------------------------------------------------------
// The window: as large as the area allows, its canvas in device pixels.

function fitCanvas() {
  if (!page.layout) return;
  const area = byId('panel-area');
  const { width, height } = page.layout;
  const room = { w: area.clientWidth - 16, h: area.clientHeight - 16 };
  page.scale = Math.max(0.05, Math.min(room.w / width, room.h / height));
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = `${Math.round(width * page.scale)}px`;
  canvas.style.height = `${Math.round(height * page.scale)}px`;
  canvas.width = Math.max(1, Math.round(width * page.scale * ratio));
  canvas.height = Math.max(1, Math.round(height * page.scale * ratio));
  paint();
}

function paint() {
  if (!frame) return;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(frame, 0, 0, canvas.width, canvas.height);
  if (overlay) context.drawImage(overlay, 0, 0, canvas.width, canvas.height);
}

// The overlay changes only with the placed gauges: it is fetched when it is
// switched on and when the layout changes.
async function loadOverlay() {
  if (!byId('overlay').checked) {
    overlay = null;
  } else {
    const picture = await createImageBitmap(await (await fetch('/api/overlay.png')).blob());
    overlay = byId('overlay').checked ? picture : null;
  }
  paint();
  page.overlay = Boolean(overlay);
}
byId('overlay').addEventListener('change', loadOverlay);

// A picture message: the length of its JSON header (4 bytes, most significant
// first), the header, then each patch's PNG. Its PNGs are decoded together.
async function readPicture(blob) {
  const length = new DataView(await blob.slice(0, 4).arrayBuffer()).getUint32(0);
  const header = JSON.parse(await blob.slice(4, 4 + length).text());
  let at = 4 + length;
  const parts = header.patches.map((p) => {
    const part = blob.slice(at, at + p.size, 'image/png');
    at += p.size;
    return part;
  });
  return { header, pictures: await Promise.all(parts.map((part) => createImageBitmap(part))) };
}

// Pictures are drawn in order, each over the one before: a whole frame
// replaces the window, a patch the pixels of its rectangle.
let drawing = Promise.resolve();
function showPicture(blob) {
  const read = readPicture(blob);
  read.catch(() => {});  // said below, in its turn
  drawing = drawing.then(async () => {
    const { header, pictures } = await read;
    if (header.whole || !frame || frame.width !== header.width || frame.height !== header.height) {
      if (!header.whole) throw new Error('patches came before a whole frame');
      frame = new OffscreenCanvas(header.width, header.height);
    }
    const c = frame.getContext('2d');
    header.patches.forEach((p, i) => {
      c.clearRect(p.x, p.y, p.width, p.height);
      c.drawImage(pictures[i], p.x, p.y);
      pictures[i].close();
    });
    paint();
    page.frames += 1;
    page.pictures[header.whole ? 'whole' : 'patches'] += 1;
    page.pictures[header.whole ? 'wholeBytes' : 'patchBytes'] += blob.size;
    page.shownUpdate = header.update;
  }).catch((e) => showStatus(`a picture could not be shown: ${e}`));
}

// ---------------------------------------------------------------------------
// The mouse, as the panel's mouse rectangles have it.

// The gauge and mouse rectangle under a point of the canvas (CSS pixels).
function gaugeAt(cssX, cssY) {
  if (!page.layout) return null;
  const x = cssX / page.scale, y = cssY / page.scale;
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
  const at = gaugeAt(e.offsetX, e.offsetY);
  // A click outside every child rectangle calls no routine: it is not sent.
  if (!at || !at.child) return;
  postLines(`click ${quoted(at.gauge.alias)} ${at.x} ${at.y}`);
});

// ---------------------------------------------------------------------------
// The controls

// A slider sends its latest value once the one before it is answered.
function sender(token) {
  let busy = false, waiting = null;
  const send = async (value) => {
    if (busy) { waiting = value; return; }
    busy = true;
    await postLines(`set ${token} ${value}`);
    busy = false;
    if (waiting !== null) { const v = waiting; waiting = null; send(v); }
  };
  return send;
}

function variableRow(v) {
  const row = document.createElement('div');
  row.className = 'variable';
  row.dataset.token = v.token;
  const span = v.high > v.low ? v.high - v.low : 1;
  const step = v.whole ? 1 : Number((span / 1000).toPrecision(2));
  const name = document.createElement('span');
  name.className = 'name';
  name.innerHTML = '<b></b> <span class="unit"></span>';
  name.querySelector('b').textContent = `${v.name} (${v.token})`;
  name.querySelector('.unit').textContent = v.unit;
  const slider = document.createElement('input');
  Object.assign(slider, { type: 'range', min: v.low, max: v.high > v.low ? v.high : v.low + 1, step, value: v.value });
  slider.setAttribute('aria-label', `${v.name} (${v.token})`);
  const box = document.createElement('input');
  Object.assign(box, { type: 'number', step: 'any', value: v.value });
  box.setAttribute('aria-label', `${v.name} (${v.token}) value`);
  const send = sender(v.token);
  slider.addEventListener('input', () => { box.value = slider.value; send(slider.value); });
  box.addEventListener('change', () => {
    if (box.value === '' || !Number.isFinite(Number(box.value))) return;
    slider.value = box.value;
    send(box.value);
  });
  row.append(name, slider, box);
  return row;
}

function failureRow(f) {
  const label = document.createElement('label');
  label.className = 'failure';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = f.failed;
  box.dataset.key = f.key;
  box.addEventListener('change', () => postLines(`${box.checked ? 'fail' : 'repair'} ${f.key}`));
  const gauges = document.createElement('span');
  gauges.className = 'gauges';
  gauges.textContent = ` (${f.gauges.join(', ')})`;
  label.append(box, ` ${f.name} (key ${f.key})`, gauges);
  return label;
}

function logEvents(events) {
  const log = byId('log');
  for (const e of events) {
    const item = document.createElement('li');
    item.textContent = `tick ${e.tick}: event ${e.event} (0x${e.event.toString(16)}) value ${e.value}`;
    log.prepend(item);
  }
  while (log.children.length > 200) log.lastChild.remove();
}

async function loadLayout() {
  const response = await fetch('/api/layout');
  const layout = await response.json();
  page.layout = layout;
  byId('title').textContent = layout.title;
  document.title = `${layout.title} · gaugepanel serve`;
  byId('variables').replaceChildren(...layout.variables.map(variableRow));
  byId('failures').replaceChildren(...layout.failures.map(failureRow));
  byId('log').replaceChildren();
  logEvents(layout.events);
  showClock(layout.tick, layout.paused, layout.model, Infinity);
  fitCanvas();
  if (byId('overlay').checked) loadOverlay();
}

// The first update that shows the page's own last change of the aircraft
// switch: an older one, still on its way, does not undo it.
let modelSince = 0;

function showClock(tick, paused, model, update) {
  page.tick = tick;
  page.paused = paused;
  byId('clock-state').textContent = `update ${tick}${paused ? ' · paused' : ''}`;
  if (update < modelSince) return;
  page.model = model;
  byId('model').checked = model;
}

byId('pause').addEventListener('click', () => post('/api/clock', 'pause'));
byId('run').addEventListener('click', () => post('/api/clock', 'run'));
byId('step').addEventListener('click', () => post('/api/clock', `step ${byId('step-count').value || 1}`));
byId('model').addEventListener('change', async (e) => {
  modelSince = Infinity;
  const on = e.target.checked;
  const result = await postLines(`model ${on ? 'on' : 'off'}`);
  modelSince = result.update;
  if (result.ok) page.model = on;
  else e.target.checked = page.model;
});

async function save(kind) {
  const response = await fetch(`/api/recording?for=${kind}`);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = kind === 'render' ? 'session-render.scenario' : 'session.scenario';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
byId('save-run').addEventListener('click', () => save('run'));
byId('save-render').addEventListener('click', () => save('render'));

async function runLines(text) {
  const result = await postLines(text);
  byId('script-output').textContent = result.text;
  // The lines may have set variables or failures the controls show.
  if (result.ok) {
    showStatus('');
    await loadLayout();
  }
  return result;
}
byId('run-script').addEventListener('click', () => runLines(byId('script').value));
byId('load').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  if (file) await runLines(await file.text());
  e.target.value = '';
});

// ---------------------------------------------------------------------------
// The push channel: a JSON text per update, then that update's picture when it
// changed: the patches of what changed since the last one, or the whole frame.

function connect() {
  const socket = new WebSocket(`ws://${location.host}/api/push`);
  socket.binaryType = 'blob';
  socket.addEventListener('message', (m) => {
    if (typeof m.data !== 'string') { showPicture(m.data); return; }
    const u = JSON.parse(m.data);
    page.update = u.update;
    showClock(u.tick, u.paused, u.model, u.update);
    logEvents(u.events);
    if (u.layout) loadLayout();
  });
  socket.addEventListener('close', () => {
    showStatus('the connection to the panel closed; reconnecting…');
    setTimeout(connect, 1000);
  });
  socket.addEventListener('open', () => showStatus(''));
}

window.addEventListener('resize', fitCanvas);
loadLayout().then(connect).catch((e) => showStatus(`the panel could not be loaded: ${e}`));
