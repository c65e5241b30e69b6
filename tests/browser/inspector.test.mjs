// The gauge inspector in Debian's chromium, headless: an Alt-click, or a click
// in inspect mode, shows one gauge's elements, failure actions, calibration
// tables and mouse rectangles; every number as `gaugepanel describe --json`
// and `gaugepanel state` give it for the same gauge in the same state, and
// following the panel while it is open. GET /api/gauge answers the same.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, postScript, state, gaugeOf, gaugepanelRun } from './serve.mjs';
import { useBrowser, settled } from './page.mjs';

const open = useBrowser();

// The airspeed at 150 knots with failure 20 on (listed by both its elements,
// with action none), the gear down (its lever an icon in its second state).
const setting = 'set 61 150\nset 331 1\nfail 20\ntick 100\n';
const stateArgs = ['--set', '61=150', '--set', '331=1', '--fail', '20', '--ticks', '100'];

const json = (args) => {
  const r = gaugepanelRun(args);
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
};
const describe = (gauge) => json(['describe', '--gauge', gauge, '--json']);
const stateOf = (gauge, args = stateArgs) => json(['state', '--gauge', gauge, ...args]).gauges[0];

// What the inspector shows, read from its page.
async function shownInspector(page) {
  return page.evaluate(() => {
    const text = (node, name) => { const n = node.querySelector(`.${name}`); return n ? n.textContent : undefined; };
    const box = document.getElementById('inspector');
    return {
      title: document.getElementById('inspector-title').textContent,
      elements: [...box.querySelectorAll('.element')].map((e) => ({
        bitmap: text(e, 'bitmap'), token: text(e, 'token'), value: text(e, 'value'), direction: text(e, 'direction'),
        turned: text(e, 'turned'), state: text(e, 'state'), hidden: text(e, 'hidden'), failures: text(e, 'failures') })),
      plots: [...box.querySelectorAll('svg.calibration')].map((svg) => {
        const frame = svg.querySelector('.frame');
        const point = (c) => ({ value: Number(c.dataset.value), angle: Number(c.dataset.angle),
          x: Number(c.getAttribute('cx')), y: Number(c.getAttribute('cy')) });
        return { element: Number(svg.dataset.element), entries: [...svg.querySelectorAll('.entry')].map(point),
          current: point(svg.querySelector('.current')),
          frame: ['x', 'y', 'width', 'height'].map((k) => Number(frame.getAttribute(k))) };
      }),
      mouse: [...box.querySelectorAll('table tr')].slice(1).map((r) => [...r.children].map((c) => c.textContent)),
    };
  });
}

// The point of the page at the middle of a placed gauge.
async function middleOf(page, alias) {
  const area = await page.locator('#panel').boundingBox();
  const at = await page.evaluate((name) => {
    const p = window.gaugePage;
    const g = p.layout.gauges.find((x) => x.alias === name);
    return { x: p.view.x + (g.rect.x + g.rect.width / 2) * p.view.zoom, y: p.view.y + (g.rect.y + g.rect.height / 2) * p.view.zoom };
  }, alias);
  return { x: area.x + at.x, y: area.y + at.y };
}

// Waits until the inspector shows the gauge as it stands at the latest update.
async function inspected(page, alias, server) {
  await settled(page, server.url);
  await page.waitForFunction((name) => window.gaugePage.inspected && window.gaugePage.inspected.alias === name &&
    window.gaugePage.inspected.update === window.gaugePage.update, alias);
  return shownInspector(page);
}

function assertShowsGauge(shown, facts, now, what) {
  assert.equal(shown.elements.length, facts.elements.length, what);
  facts.elements.forEach((e, i) => {
    const s = now.elements[i], got = shown.elements[i];
    assert.equal(got.bitmap, e.bitmaps.join(', '), `${what} element ${i + 1}`);
    assert.equal(got.token, e.token === undefined ? undefined : String(e.token), `${what} element ${i + 1}`);
    for (const name of ['value', 'direction', 'turned', 'state', 'hidden'])
      assert.equal(got[name], s[name] === undefined ? undefined : String(s[name]), `${what} element ${i + 1} ${name}`);
    for (const f of e.failures) assert.match(got.failures, new RegExp(`\\b${f.key} ${f.action} \\(`), `${what} element ${i + 1}`);
  });
  assert.deepEqual(shown.mouse.map((m) => [m[0], m[1], m[4]]), facts.mouse_rectangles.map((m) =>
    [m.type, `${m.box.x},${m.box.y} ${m.box.width}x${m.box.height}`, `0x${m.flags.toString(16)}`]), `${what}: mouse rectangles`);
}

test('the inspector shows a gauge as describe --json and state give it, and follows the panel', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server, { width: 1600, height: 900 });
  try {
    assert.equal((await postScript(server.url, setting)).status, 200);
    // A needle: an Alt-click inspects and sends no click.
    const airspeed = await middleOf(page, 'Airspeed');
    await page.keyboard.down('Alt');
    await page.mouse.click(airspeed.x, airspeed.y);
    await page.keyboard.up('Alt');
    const facts = describe('Airspeed');
    let shown = await inspected(page, 'Airspeed', server);
    assertShowsGauge(shown, facts, stateOf('Airspeed'), 'Airspeed');
    assert.match(shown.elements[1].failures, /20 none \(electrical panels\), 6 freeze \(airspeed indicator\)/);
    // Its table plotted, value against angle, with the needle's point on it.
    assert.equal(shown.plots.length, 1);
    const plot = shown.plots[0], needle = stateOf('Airspeed').elements[1];
    assert.equal(plot.element, 1);
    assert.deepEqual(plot.entries.map((e) => [e.value, e.angle]), facts.elements[1].table.map((t) => [t.value, t.angle]));
    assert.deepEqual([plot.current.value, plot.current.angle], [needle.value, needle.turned]);
    const [fx, fy, fw, fh] = plot.frame;
    assert.ok(plot.current.x > fx && plot.current.x < fx + fw && plot.current.y > fy && plot.current.y < fy + fh,
      JSON.stringify(plot));
    // Between the entries it lies on: a point of the line from one to the next.
    const after = plot.entries.findIndex((e) => e.value > needle.value);
    const [a, b] = [plot.entries[after - 1], plot.entries[after]];
    const along = (plot.current.x - a.x) / (b.x - a.x);
    assert.ok(Math.abs(a.y + along * (b.y - a.y) - plot.current.y) < 0.5, 'on the table\'s line');
    assert.doesNotMatch(await (await fetch(new URL('/api/recording', server.url))).text(), /^click/m);

    // It follows the panel: a new airspeed comes to the inspector.
    assert.equal((await postScript(server.url, 'set 61 250\ntick 100\n')).status, 200);
    shown = await inspected(page, 'Airspeed', server);
    assertShowsGauge(shown, facts, stateOf('Airspeed', ['--set', '61=250', '--set', '331=1', '--fail', '20', '--ticks', '200']),
      'Airspeed at 250');

    // An icon, in inspect mode: a plain click inspects.
    await page.getByLabel('inspect', { exact: true }).check();
    const gear = await middleOf(page, 'Landing Gear');
    await page.mouse.click(gear.x, gear.y);
    shown = await inspected(page, 'Landing Gear', server);
    assertShowsGauge(shown, describe('Landing Gear'), stateOf('Landing Gear', ['--set', '331=1', '--ticks', '200']),
      'Landing Gear');
    assert.equal(shown.elements[1].state, '1', 'the lever down');
    assert.equal(shown.plots.length, 0, 'no needle, no table');
    assert.equal((await state(server.url)).events.length, 0, 'no click reached the gear');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('GET /api/gauge answers describe --json\'s facts and the state\'s show of one placed gauge', async () => {
  const server = await startServe(['--paused']);
  try {
    assert.equal((await postScript(server.url, setting)).status, 200);
    for (const alias of ['Airspeed', 'Landing Gear', 'Volt/Amp']) {
      const response = await fetch(new URL(`/api/gauge?alias=${encodeURIComponent(alias)}`, server.url));
      assert.equal(response.status, 200);
      const answer = await response.json();
      assert.equal(answer.alias, alias);
      assert.deepEqual(answer.describe, describe(alias));
      assert.deepEqual(answer.state, gaugeOf(await state(server.url), alias));
    }
    const refusals = [
      ['/api/gauge?alias=airspeed', 404, '/api/gauge: no placed gauge "airspeed" (did you mean "Airspeed"?)\n'],
      ['/api/gauge', 400, '/api/gauge takes alias: the placed gauge\'s, as /api/layout names it\n'],
      ['/api/gauge?name=Airspeed', 400, '/api/gauge takes alias: not \'name\'\n'],
    ];
    for (const [target, status, says] of refusals) {
      const r = await fetch(new URL(target, server.url));
      assert.deepEqual([r.status, await r.text()], [status, says], target);
    }
  } finally {
    await server.stop();
  }
});
