// The controls beside the window: a slider and a number box for each variable
// the placed gauges read, a toggle for each failure key they list, the clock
// and the built-in aircraft, and the key events the gauges sent. Every update
// says what they show, whoever changed it (the aircraft, a script, another
// page, a reload): they follow it, but for the one the designer holds.
import { page, byId, post, postLines, Pending, toggleRow } from './state.js';

// The slider's positions: as many as a whole variable's values, up to this
// many, so that its first and last are the ends of the variable's range.
const positions = 1000;

// Rows by token and by failure key, to follow the updates.
const variables = new Map();
const failures = new Map();
// The variable row whose slider the pointer holds, if any.
let held = null;
window.addEventListener('pointerup', () => { held = null; });
window.addEventListener('pointercancel', () => { held = null; });

// A number as a number box shows it: as it is in the host's unit, to six
// figures in a dial's.
const shown = (x, exact) => (exact ? String(x) : String(Number(x.toPrecision(6))));

class VariableRow {
  constructor(v) {
    this.v = v;
    this.pending = new Pending();
    this.low = v.low;
    this.high = v.high > v.low ? v.high : v.low + 1;
    this.steps = v.whole ? Math.min(positions, Math.round(this.high - this.low)) : positions;
    this.busy = false;
    this.waiting = null;
    this.typed = false;  // the box holds what is being typed

    const row = document.createElement('div');
    row.className = 'variable';
    row.dataset.token = v.token;
    const name = document.createElement('span');
    name.className = 'name';
    name.innerHTML = '<b></b> <span class="unit"></span>';
    name.querySelector('b').textContent = `${v.name} (${v.token})`;
    name.querySelector('.unit').textContent = v.unit;
    this.slider = document.createElement('input');
    Object.assign(this.slider, { type: 'range', min: 0, max: this.steps, step: 1 });
    this.slider.setAttribute('aria-label', `${v.name} (${v.token})`);
    this.box = document.createElement('input');
    Object.assign(this.box, { type: 'number', step: 'any' });
    this.box.setAttribute('aria-label', `${v.name} (${v.token}) value`);
    const entry = document.createElement('span');
    entry.className = 'entry';
    entry.append(this.box);
    // A dial that shows another unit than the host's takes values in either.
    if (v.dial) {
      this.unit = document.createElement('select');
      this.unit.setAttribute('aria-label', `${v.name} (${v.token}) unit`);
      for (const [value, label, title] of [['host', 'host', v.unit], ['dial', v.dial.unit, 'as the dial shows it']]) {
        const option = document.createElement('option');
        Object.assign(option, { value, textContent: label, title });
        this.unit.append(option);
      }
      this.unit.addEventListener('change', () => this.show(this.value));
      entry.append(this.unit);
    }
    row.append(name, this.slider, entry);
    this.element = row;

    this.slider.addEventListener('pointerdown', () => { held = this; });
    this.slider.addEventListener('input', () => {
      const value = this.at(Number(this.slider.value));
      this.showBox(value);
      this.send(value);
    });
    this.box.addEventListener('input', () => { this.typed = true; });
    this.box.addEventListener('change', () => {
      this.typed = false;
      if (this.box.value === '' || !Number.isFinite(Number(this.box.value))) return;
      const value = this.host(Number(this.box.value));
      this.showSlider(value);
      this.send(value);
    });
    this.box.addEventListener('blur', () => { this.typed = false; });
    this.show(v.value);
  }

  inDial() { return Boolean(this.unit) && this.unit.value === 'dial'; }
  // From the box's unit to the host's, and back.
  host(x) { return this.inDial() ? this.v.dial.zero + this.v.dial.per * x : x; }
  dial(x) { return this.inDial() ? (x - this.v.dial.zero) / this.v.dial.per : x; }
  // The value of a slider position, and the position of a value.
  at(position) {
    if (position >= this.steps) return this.high;
    if (position <= 0) return this.low;
    const x = this.low + ((this.high - this.low) * position) / this.steps;
    return this.v.whole ? Math.round(x) : x;
  }
  position(x) {
    return Math.max(0, Math.min(this.steps, Math.round(((x - this.low) / (this.high - this.low)) * this.steps)));
  }

  showSlider(x) { this.slider.value = this.position(x); }
  showBox(x) { this.box.value = shown(this.dial(x), !this.inDial()); }
  show(x) {
    this.value = x;
    if (held === this) return;  // the pointer's to move, and the box shows where it is
    this.showSlider(x);
    if (!this.typed) this.showBox(x);
  }
  // An update's value, unless the designer holds the control or an answer to
  // it is still to come.
  follow(x, update) {
    if (x === undefined || !this.pending.follows(update)) return;
    this.show(x);
  }

  // The latest value is sent once the one before it is answered.
  async send(value) {
    this.value = value;
    if (this.busy) { this.waiting = value; return; }
    this.busy = true;
    await this.pending.around(() => postLines(`set ${this.v.token} ${value}`));
    this.busy = false;
    if (this.waiting !== null) { const v = this.waiting; this.waiting = null; this.send(v); }
  }
}

function failureRow(f) {
  const { label, box } = toggleRow({
    kind: 'failure',
    checked: f.failed,
    data: { key: f.key },
    name: ` ${f.name} (key ${f.key})`,
    note: f.gauges.length ? ` (${f.gauges.join(', ')})` : ' (acts on none of the gauges shown)',
  });
  const pending = new Pending();
  box.addEventListener('change', () => pending.around(() => postLines(`${box.checked ? 'fail' : 'repair'} ${f.key}`)));
  failures.set(f.key, { box, pending });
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
  variables.clear();
  failures.clear();
  const rows = layout.variables.map((v) => new VariableRow(v));
  for (const row of rows) variables.set(row.v.token, row);
  byId('variables').replaceChildren(...rows.map((row) => row.element));
  byId('failures').replaceChildren(...layout.failures.map(failureRow));
  byId('log').replaceChildren();
  logEvents(layout.events);
  showClock(layout.tick, layout.paused, layout.speed);
  showModel(layout.model, Infinity);
}

const model = new Pending();
function showModel(on, update) {
  if (!model.follows(update)) return;
  page.model = on;
  byId('model').checked = on;
}

export function showClock(tick, paused, speed) {
  page.tick = tick;
  page.paused = paused;
  page.speed = speed;
  byId('clock-state').textContent = `update ${tick}${paused ? ' · paused' : ''}${speed !== 1 ? ` · ×${speed}` : ''}`;
}

// What an update says the controls show.
export function followControls(u) {
  showClock(u.tick, u.paused, u.speed);
  showModel(u.model, u.update);
  for (const [token, row] of variables) row.follow(u.values[token], u.update);
  for (const [key, f] of failures) if (f.pending.follows(u.update)) f.box.checked = u.failures.includes(key);
}

export const clock = (command) => post('/api/clock', command);
byId('pause').addEventListener('click', () => clock('pause'));
byId('run').addEventListener('click', () => clock('run'));
byId('step').addEventListener('click', () => clock(`step ${byId('step-count').value || 1}`));
byId('model').addEventListener('change', async (e) => {
  const on = e.target.checked;
  const result = await model.around(() => postLines(`model ${on ? 'on' : 'off'}`));
  if (result.ok) page.model = on;
  else e.target.checked = page.model;
});
