// The page of `gaugepanel serve` in Debian's chromium, headless, driven by
// Playwright: what it shows against `gaugepanel render`, and the mouse and the
// controls acting on the panel. The tests wait on what the page has shown and
// what the server has done, never on the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServe, postScript, postClock, state, gaugeOf, gaugepanelRun, example, outputDir } from './serve.mjs';
import { useBrowser, settled, sharp, compareWithPicture, assertMatches, gaugePixels, pointOf, clickableMiddle,
  eventually, step, shown, needles } from './page.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-page-'));
const open = useBrowser();


test('the page shows the window as render draws it, sharp at twice the pixels', async () => {
  const server = await startServe(['--paused', '--panel', example('panel.cfg'), '--script', example('cruise.scenario')]);
  const { page, problems, close } = await open(server, { width: 1400, height: 700, scale: 2 });
  try {
    const css = await page.locator('#panel').boundingBox();
    const backing = await page.evaluate(() => [document.getElementById('panel').width, document.getElementById('panel').height]);
    // The canvas fills its area and holds a device pixel for every screen pixel.
    assert.ok(css.width > 900, `the panel is ${css.width} CSS pixels wide`);
    assert.equal(backing[0], Math.round(css.width * 2));
    // The server draws at the scale the page shows.
    const scale = await sharp(page);
    const rendered = path.join(scratch, 'cruise.png');
    const r = gaugepanelRun(['render', '--panel', example('panel.cfg'), '--script', example('cruise.scenario'),
      '--scale', String(scale), '-o', rendered]);
    assert.equal(r.status, 0, r.stderr);
    assertMatches(await compareWithPicture(page, rendered), 'the cruise state');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('a page that keeps up gets each update as patches, shows render\'s picture after them, and one that joins late the whole frame', async () => {
  const server = await startServe(['--paused', '--panel', example('panel.cfg'), '--script', example('cruise.scenario')]);
  // Twice the pixels, as the first case: the canvas and the picture scaled alike.
  const first = await open(server, { width: 1400, height: 700, scale: 2 });
  try {
    await settled(first.page, server.url);
    const joined = await first.page.evaluate(() => ({ ...window.gaugePage.pictures }));
    assert.equal(joined.whole, 1, 'the page starts from the whole frame');
    // The engines run up and the airspeed falls, a step at a time, each step
    // once the page shows the one before: a page that keeps up.
    const r = await postScript(server.url, 'set 390 2400\nset 429 1500\nset 468 2600\nset 61 200\n');
    assert.equal(r.status, 200, r.text);
    await shown(first.page, r.update);
    for (let i = 0; i < 90; i += 1) await shown(first.page, await step(server.url, 1));
    await settled(first.page, server.url);
    const run = await first.page.evaluate(() => ({ ...window.gaugePage.pictures }));
    assert.equal(run.whole, joined.whole, 'no whole frame for a page that keeps up');
    assert.equal(run.patches - joined.patches, 91, 'a set of patches for each update');
    const perUpdate = (run.patchBytes - joined.patchBytes) / (run.patches - joined.patches);
    assert.ok(perUpdate * 10 < joined.wholeBytes, `${perUpdate} bytes an update, the whole frame ${joined.wholeBytes}`);

    // The canvas after the run against render of the session so far.
    const recording = path.join(scratch, 'run.scenario');
    fs.writeFileSync(recording, await (await fetch(new URL('/api/recording?for=render', server.url))).text());
    const rendered = path.join(scratch, 'run.png');
    const scale = await sharp(first.page);
    const drawn = gaugepanelRun(['render', '--panel', example('panel.cfg'), '--script', recording, '--scale', String(scale),
      '-o', rendered]);
    assert.equal(drawn.status, 0, drawn.stderr);
    assertMatches(await compareWithPicture(first.page, rendered), 'after the run of patches');

    const late = await open(server, { width: 1400, height: 700, scale: 2 });
    try {
      await settled(late.page, server.url);
      const got = await late.page.evaluate(() => ({ ...window.gaugePage.pictures }));
      assert.deepEqual([got.whole, got.patches], [1, 0], 'the late page starts from the whole frame');
      assertMatches(await compareWithPicture(late.page, rendered), 'the page that joined late');
      assert.deepEqual(late.problems, []);
    } finally {
      await late.close();
    }
    assert.deepEqual(first.problems, []);
  } finally {
    await first.close();
    await server.stop();
  }
});

test('the engine-speed slider turns the tachometer needles', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server);
  try {
    await settled(page, server.url);
    const before = await gaugePixels(page, 'Tachometer 1');
    const untouched = await gaugePixels(page, 'Tachometer 2');
    // The slider's last position is the top of the dial's range; where the
    // needles stand there, by the command.
    const slider = page.locator('#variables [data-token="390"] input[type=range]');
    const top = await page.evaluate(() => window.gaugePage.layout.variables.find((v) => v.token === 390).high);
    const reference = JSON.parse(gaugepanelRun(['state', '--gauge', 'Tachometer 1', '--set', `390=${top}`, '--ticks', '200']).stdout);
    await slider.fill(await slider.getAttribute('max'));
    await eventually(async () => (await (await fetch(new URL('/api/layout', server.url))).json())
      .variables.find((v) => v.token === 390).value === top);
    // The long needle comes round several turns within its rate limit.
    await postClock(server.url, 'step 200');
    await settled(page, server.url);
    const shown = await state(server.url);
    assert.deepEqual(needles(gaugeOf(shown, 'Tachometer 1')).map((n) => n.direction),
      needles(reference.gauges[0]).map((n) => n.direction));
    for (const n of needles(gaugeOf(shown, 'Tachometer 2'))) assert.equal(n.value, 0);
    assert.notEqual(await gaugePixels(page, 'Tachometer 1'), before, 'the picture of tachometer 1 changed');
    assert.equal(await gaugePixels(page, 'Tachometer 2'), untouched, 'tachometer 2 stayed as it was');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('a click on the gear lever with the aircraft on runs the gear over 72 updates', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server);
  try {
    await page.getByLabel('aircraft').check();
    await page.waitForFunction(() => window.gaugePage.model);
    const lever = await clickableMiddle(page, 'Landing Gear');
    const at = await pointOf(page, 'Landing Gear', lever.x, lever.y);
    await page.mouse.move(at.x, at.y);
    // The pointer takes the rectangle's cursor and shows the gauge's tooltip.
    assert.equal(await page.locator('#panel').evaluate((c) => c.style.cursor), 'pointer');
    assert.match(await page.locator('#tooltip').textContent(), /Landing Gear · tooltip 40980/);
    const lever0 = gaugeOf(await state(server.url), 'Landing Gear').elements.filter((e) => e.kind === 'icon').map((e) => e.state);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => window.gaugePage.update > 0 && document.querySelectorAll('#log li').length > 0);
    // Key events by name as well as number, on the push channel and in the layout a page opens with.
    assert.match(await page.locator('#log li').first().textContent(), /: gear toggle, event 65570 \(0x10022\) value 0$/);
    const logged = (await (await fetch(new URL('/api/layout', server.url))).json()).events;
    assert.deepEqual(logged.map((e) => [e.event, e.name]), [[65570, 'gear toggle']]);
    const positions = [];
    for (let i = 0; i < 72; i += 12) {
      await postClock(server.url, 'step 12');
      const gear = gaugeOf(await state(server.url), 'Landing Gear');
      positions.push(Math.max(...gear.elements.filter((e) => e.token === 331).map((e) => e.value)));
    }
    // Strictly on its way until the 72nd update, then down and locked.
    for (let i = 1; i < positions.length; i += 1) assert.ok(positions[i] > positions[i - 1], positions.join(' '));
    assert.ok(positions[4] < 1, positions.join(' '));
    assert.equal(positions[5], 1, positions.join(' '));
    const lever1 = gaugeOf(await state(server.url), 'Landing Gear').elements.filter((e) => e.kind === 'icon').map((e) => e.state);
    assert.notDeepEqual(lever1, lever0, 'the lever followed');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('a click on the volt/ammeter switch swaps the needles', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server);
  try {
    const shownNeedles = async () => needles(gaugeOf(await state(server.url), 'Volt/Amp')).map((n) => n.hidden);
    await postClock(server.url, 'step 1');
    await settled(page, server.url);
    const before = await shownNeedles();
    assert.equal(before.filter((h) => !h).length, 1, `one needle shows: ${before}`);
    const pixels = await gaugePixels(page, 'Volt/Amp');
    const target = await clickableMiddle(page, 'Volt/Amp');
    const at = await pointOf(page, 'Volt/Amp', target.x, target.y);
    const seen = await page.evaluate(() => window.gaugePage.update);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction((u) => window.gaugePage.update > u, seen);
    await postClock(server.url, 'step 1');
    await settled(page, server.url);
    const after = await shownNeedles();
    assert.deepEqual(after, before.map((h) => !h), 'the other needle shows');
    assert.notEqual(await gaugePixels(page, 'Volt/Amp'), pixels, 'and the picture shows it');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('the overlay toggle draws the mouse rectangles and pivots over the panel', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server);
  try {
    await settled(page, server.url);
    const plain = await gaugePixels(page, 'Volt/Amp');
    await page.getByLabel('overlay', { exact: true }).check();
    await page.waitForFunction(() => window.gaugePage.overlay);
    assert.notEqual(await gaugePixels(page, 'Volt/Amp'), plain, 'the overlay shows');
    await page.getByLabel('overlay', { exact: true }).uncheck();
    await page.waitForFunction(() => !window.gaugePage.overlay);
    assert.equal(await gaugePixels(page, 'Volt/Amp'), plain, 'and goes again');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('a failure toggle freezes the airspeed needle', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server);
  try {
    const airspeed = async () => needles(gaugeOf(await state(server.url), 'Airspeed'))[0];
    await postScript(server.url, 'set 61 150\n');
    await postClock(server.url, 'step 100');
    const flying = await airspeed();
    await page.locator('#failures input[data-key="6"]').check();
    const failed = async () => (await (await fetch(new URL('/api/layout', server.url))).json()).failures.find((f) => f.key === 6).failed;
    await eventually(failed);
    await postScript(server.url, 'set 61 250\n');
    await postClock(server.url, 'step 100');
    assert.equal((await airspeed()).turned, flying.turned, 'frozen where it stood');
    await page.locator('#failures input[data-key="6"]').uncheck();
    await eventually(async () => !(await failed()));
    await postClock(server.url, 'step 100');
    assert.notEqual((await airspeed()).turned, flying.turned, 'repaired, it moves on');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('a session saved as a scenario gives the same show through gaugepanel run', async () => {
  const server = await startServe();
  const { page, problems, close } = await open(server);
  try {
    // Everything the page can do: a slider, the aircraft, a click, a failure,
    // the clock running and stepping, and lines typed in.
    await page.locator('#variables [data-token="429"] input[type=number]').fill('1800');
    await page.locator('#variables [data-token="429"] input[type=number]').press('Enter');
    await page.getByLabel('aircraft').check();
    const lever = await clickableMiddle(page, 'Landing Gear');
    const at = await pointOf(page, 'Landing Gear', lever.x, lever.y);
    const seen = await page.evaluate(() => window.gaugePage.update);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction((u) => window.gaugePage.update > u + 5, seen);
    await page.locator('#failures input[data-key="20"]').check();
    await page.fill('#script', 'set 61 120\ntick 3\nshow Airspeed');
    await page.click('#run-script');
    await page.waitForFunction(() => document.getElementById('script-output').textContent.includes('"Airspeed"'));
    await page.click('#pause');
    await page.waitForFunction(() => window.gaugePage.paused);
    await page.fill('#step-count', '7');
    await page.click('#step');
    await page.waitForFunction(() => window.gaugePage.paused && window.gaugePage.shownUpdate === window.gaugePage.update);
    const download = page.waitForEvent('download');
    await page.click('#save');
    const file = path.join(scratch, 'session.scenario');
    await (await download).saveAs(file);
    const live = JSON.stringify(await state(server.url));
    const run = gaugepanelRun(['run', file]);
    assert.equal(run.status, 0, run.stderr);
    const shows = run.stdout.trim().split('\n');
    assert.equal(JSON.stringify(JSON.parse(shows.at(-1))), live);
    assert.ok(fs.readFileSync(file, 'utf8').includes('fail 20'));
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});
