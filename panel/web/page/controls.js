// The controls beside the window: a slider and a number box for each variable
// the placed gauges read, a toggle for each failure key they list, the clock
// and the built-in aircraft, and the key events the gauges sent.
import { page, byId, post, postLines } from './state.js';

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

export function logEvents(events) {
  const log = byId('log');
  for (const e of events) {
    const item = document.createElement('li');
    const name = e.name ? `${e.name}, ` : '';
    item.textContent = `tick ${e.tick}: ${name}event ${e.event} (0x${e.event.toString(16)}) value ${e.value}`;
    log.prepend(item);
  }
  while (log.children.length > 200) log.lastChild.remove();
}

// The controls of a layout, built afresh.
export function showControls(layout) {
  byId('variables').replaceChildren(...layout.variables.map(variableRow));
  byId('failures').replaceChildren(...layout.failures.map(failureRow));
  byId('log').replaceChildren();
  logEvents(layout.events);
  showClock(layout.tick, layout.paused, layout.model, Infinity);
}

// The first update that shows the page's own last change of the aircraft
// switch: an older one, still on its way, does not undo it.
let modelSince = 0;

export function showClock(tick, paused, model, update) {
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
