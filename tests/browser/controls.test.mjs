// The page's controls in chromium: they follow the panel whoever changes it
// (the aircraft, another page, a script) but for the one the designer holds;
// the session saved loads back on the page, in serve --script and in render;
// a scenario plays in time on the timeline; and the details a designer meets
// (failure lists, tooltips, slider ends, dial units, the status line, the
// layout of the page, the keys). The tests wait on what the page has shown and
// what the server has done, never on the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServe, postScript, postClock, state, layout, gaugeOf, gaugepanelRun, example, outputDir } from './serve.mjs';
import { useBrowser, eventually, settled, sharp, pointOf, clickableMiddle, compareWithPicture, assertMatches } from './page.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-controls-'));

const open = useBrowser();

const row = (page, token) => ({
  slider: page.locator(`#variables [data-token="${token}"] input[type=range]`),
  box: page.locator(`#variables [data-token="${token}"] input[type=number]`),
  unit: page.locator(`#variables [data-token="${token}"] select`),
});
const value = async (base, token) => (await layout(base)).variables.find((v) => v.token === token).value;
// Waits until the page has taken an update at least as late as this one.
const caughtUp = (page, update) => page.waitForFunction((u) => window.gaugePage.update >= u, update);
// The state without what a show takes: the events and clicks since the last one.
const standing = (shown) => ({ tick: shown.tick, gauges: shown.gauges.map(({ clicks, ...g }) => g) });

test('the controls follow the panel whoever changes it, but for the one the designer holds', async () => {
  const server = await startServe(['--paused']);
  const a = await open(server);
  const b = await open(server);
  try {
    // The aircraft lowers the gear: its position's box follows.
    await a.page.getByLabel('aircraft').check();
    await a.page.waitForFunction(() => window.gaugePage.model);
    await b.page.waitForFunction(() => document.getElementById('model').checked);
    const lever = await clickableMiddle(a.page, 'Landing Gear');
    const at = await pointOf(a.page, 'Landing Gear', lever.x, lever.y);
    await a.page.mouse.click(at.x, at.y);
    await a.page.waitForFunction(() => document.querySelectorAll('#log li').length > 0);
    await postClock(server.url, 'step 72');
    await a.page.waitForFunction(() => document.querySelector('#variables [data-token="331"] input[type=number]').value === '1');

    // Another page sets the airspeed: this one shows it, and an arrow key
    // moves on from there.
    await row(b.page, 61).box.fill('200');
    await row(b.page, 61).box.press('Enter');
    await a.page.waitForFunction(() => document.querySelector('#variables [data-token="61"] input[type=number]').value === '200');
    const { steps, low, high } = await a.page.evaluate(() => {
      const v = window.gaugePage.layout.variables.find((x) => x.token === 61);
      return { steps: Number(document.querySelector('#variables [data-token="61"] input[type=range]').max), low: v.low, high: v.high };
    });
    const position = Math.round(((200 - low) / (high - low)) * steps);
    assert.equal(Number(await row(a.page, 61).slider.inputValue()), position);
    await row(a.page, 61).slider.focus();
    await a.page.keyboard.press('ArrowRight');
    await eventually(async () => (await value(server.url, 61)) !== 200);
    assert.equal(await value(server.url, 61), low + ((high - low) * (position + 1)) / steps);

    // A script: both pages follow.
    const set = await postScript(server.url, 'set 61 100\n');
    await caughtUp(b.page, set.update);
    assert.equal(await row(b.page, 61).box.inputValue(), '100');

    // A slider held under the pointer stays there while the panel changes,
    // and follows once it is let go.
    const speed = row(a.page, 390).slider;
    const box = await speed.boundingBox();
    await a.page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2);
    await a.page.mouse.down();
    await eventually(async () => (await value(server.url, 390)) > 0);
    const held = await speed.inputValue();
    const script = await postScript(server.url, 'set 390 2000\n');
    const later = await postClock(server.url, 'step 1');
    await caughtUp(a.page, script.update + 1);
    assert.equal(await speed.inputValue(), held, 'not pulled from under the pointer');
    await a.page.mouse.up();
    await postClock(server.url, 'step 1');
    await a.page.waitForFunction(() => document.querySelector('#variables [data-token="390"] input[type=number]').value === '2000');
    assert.ok(later.tick > 0);
    assert.deepEqual([a.problems, b.problems], [[], []]);
  } finally {
    await a.close();
    await b.close();
    await server.stop();
  }
});

test('a saved session loads back on the page, in serve --script and in render, to the state it was saved in', async () => {
  const panel = example('panel.cfg');
  const first = await startServe(['--paused', '--panel', panel]);
  const { page, problems, close } = await open(first);
  const file = path.join(scratch, 'saved.scenario');
  let again, fresh, other;
  try {
    await row(page, 429).box.fill('1800');
    await row(page, 429).box.press('Enter');
    await page.getByLabel('aircraft').check();
    const lever = await clickableMiddle(page, 'Landing Gear');
    const at = await pointOf(page, 'Landing Gear', lever.x, lever.y);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => document.querySelectorAll('#log li').length > 0);
    await page.locator('#failures input[data-key="20"]').check();
    await eventually(async () => (await layout(first.url)).failures.find((f) => f.key === 20).failed);
    await postClock(first.url, 'step 40');
    const download = page.waitForEvent('download');
    await page.click('#save');
    await (await download).saveAs(file);
    const saved = standing(await state(first.url));

    // serve --script: started again on it.
    again = await startServe(['--paused', '--panel', panel, '--script', file]);
    assert.deepEqual(standing(await state(again.url)), saved);

    // The page of a fresh serve opens it, and goes to its end.
    fresh = await startServe(['--paused', '--panel', panel]);
    // Twice the pixels, as the page's other pictures are compared.
    other = await open(fresh, { width: 1400, height: 700, scale: 2 });
    await other.page.setInputFiles('#open', file);
    await other.page.waitForFunction(() => window.gaugePage.scenario && !document.getElementById('timeline').hidden);
    await other.page.click('#to-end');
    await other.page.waitForFunction(() => window.gaugePage.scenario.ended && window.gaugePage.paused);
    assert.deepEqual(standing(await state(fresh.url)), saved);

    // render draws it as the page shows it, the panel not updated before the script.
    await settled(other.page, fresh.url);
    const picture = path.join(scratch, 'saved.png');
    const scale = await sharp(other.page);
    const r = gaugepanelRun(['render', '--panel', panel, '--ticks', '0', '--script', file, '--scale', String(scale),
      '-o', picture]);
    assert.equal(r.status, 0, r.stderr);
    assertMatches(await compareWithPicture(other.page, picture), 'the saved session');
    assert.deepEqual([problems, other.problems], [[], []]);
  } finally {
    await close();
    if (other) await other.close();
    await first.stop();
    if (again) await again.stop();
    if (fresh) await fresh.stop();
  }
});

test('a scenario plays in time on the timeline: play, pause, step, seek, speed, and its end stops the clock', async () => {
  const server = await startServe(['--paused', '--panel', example('panel.cfg')]);
  const { page, problems, close } = await open(server, { width: 1400, height: 760, scale: 2 });
  const scenario = () => page.evaluate(() => ({ ...window.gaugePage.scenario, paused: window.gaugePage.paused }));
  try {
    await page.setInputFiles('#open', example('take_off.scenario'));
    await page.waitForFunction(() => window.gaugePage.scenario && window.gaugePage.scenario.position > 2);
    const { total } = await scenario();
    assert.ok(total > 400, `${total} updates`);
    assert.match(await page.locator('#scenario-name').textContent(), /take_off\.scenario/);

    await page.click('#hold');
    await page.waitForFunction(() => window.gaugePage.paused);
    const held = await settled(page, server.url);
    const at = (await scenario()).position;
    assert.equal(held, at, 'the session began with the scenario');
    await page.click('#step-scenario');
    await page.waitForFunction((p) => window.gaugePage.scenario.position === p + 1, at);

    // Seek forward and back: the panel stands as the scenario leaves it there.
    for (const to of [300, 120]) {
      await page.locator('#seek').fill(String(to));
      await page.waitForFunction((p) => window.gaugePage.scenario.position === p, to);
      if (to === 300) {
        // Climbing away, the gear on its way up: the README's picture of the page.
        await settled(page, server.url);
        fs.mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: path.join(outputDir, 'serve.png'), scale: 'css' });
      }
      const shown = await state(server.url);
      assert.equal(shown.tick, to);
      // What was played up to there is the recording, which run replays.
      const recording = await (await fetch(new URL('/api/recording', server.url))).text();
      const run = gaugepanelRun(['run', '-'], { input: recording });
      assert.equal(run.status, 0, run.stderr);
      assert.deepEqual(standing(JSON.parse(run.stdout.trim().split('\n').at(-1))), standing(shown), `at ${to}`);
    }
    const altitudeAt120 = (await layout(server.url)).variables.find((v) => v.token === 74).value;

    await page.selectOption('#speed', '8');
    await page.waitForFunction(() => window.gaugePage.speed === 8);
    await page.click('#play');
    await page.waitForFunction(() => window.gaugePage.scenario.ended && window.gaugePage.paused);
    assert.equal((await scenario()).position, total);
    assert.equal((await state(server.url)).tick, total);
    assert.match(await page.locator('#position').textContent(), new RegExp(`${total} / ${total} · ended`));

    // Back to update 120 after its end: the same as before.
    await page.locator('#seek').fill('120');
    await page.waitForFunction(() => window.gaugePage.scenario.position === 120);
    assert.equal((await layout(server.url)).variables.find((v) => v.token === 74).value, altitudeAt120);
    await page.click('#close');
    await page.waitForFunction(() => document.getElementById('timeline').hidden);
    assert.equal((await postClock(server.url, 'pause')).scenario, null);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('the details a designer meets: failure lists, tooltips, slider ends, dial units, the status line, the page, the keys', async () => {
  const server = await startServe(['--paused']);
  const { page, problems, close } = await open(server, { width: 1300, height: 760 });
  try {
    // A failure list names the gauges the key does something to.
    assert.match(await page.locator('#failures label', { has: page.locator('input[data-key="10"]') }).textContent(),
      /^ fuel indicators \(key 10\) \(Fuel Quantity\)$/);

    // No tooltip for help id 0; one kept inside the window at its edges.
    const tip = page.locator('#tooltip');
    const gforce = await pointOf(page, 'G-Force', 126, 126);
    await page.mouse.move(gforce.x, gforce.y);
    assert.ok(await tip.isHidden(), 'the G-Force meter names no tooltip');
    const gauges = await page.evaluate(() => window.gaugePage.layout.gauges.map((g) => g.alias));
    for (const alias of [gauges.at(-1), gauges[0]]) {
      const corner = await page.evaluate((name) => {
        const g = window.gaugePage.layout.gauges.find((x) => x.alias === name);
        return { x: Math.floor(g.rect.width / g.sx) - 2, y: Math.floor(g.rect.height / g.sy) - 2 };
      }, alias);
      const edge = await pointOf(page, alias, corner.x, corner.y);
      await page.mouse.move(edge.x, edge.y);
      assert.ok(await tip.isVisible(), `${alias}'s tooltip shows`);
      const box = await tip.boundingBox();
      const room = page.viewportSize();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= room.width && box.y + box.height <= room.height,
        `${alias}'s tooltip at ${JSON.stringify(box)}`);
      // Nor cut by a box that hides what passes its edges.
      const cut = await tip.evaluate((t) => {
        const r = t.getBoundingClientRect();
        for (let e = t.parentElement; e; e = e.parentElement) {
          if (getComputedStyle(e).overflow === 'visible') continue;
          const c = e.getBoundingClientRect();
          if (r.left < c.left || r.top < c.top || r.right > c.right || r.bottom > c.bottom) return e.id || e.tagName;
        }
        return '';
      });
      assert.equal(cut, '', `${alias}'s tooltip cut by ${cut}`);
    }

    // Every slider reaches both ends of its variable's range.
    const variables = (await layout(server.url)).variables;
    for (const v of variables) {
      const { slider, box } = row(page, v.token);
      await slider.fill(await slider.getAttribute('max'));
      assert.equal(Number(await box.inputValue()), v.high > v.low ? v.high : v.low + 1, `${v.name} at its top`);
      await slider.fill('0');
      assert.equal(Number(await box.inputValue()), v.low, `${v.name} at its bottom`);
    }
    const last = variables.at(-1);
    await row(page, last.token).slider.fill(await row(page, last.token).slider.getAttribute('max'));
    await eventually(async () => (await value(server.url, last.token)) === last.high);

    // A value typed in the dial's unit.
    for (const [token, typed, host] of [[417, '90', 653.67], [391, '1000', 2755], [351, '2', 1282]]) {
      const { box, unit } = row(page, token);
      await unit.selectOption('dial');
      await box.fill(typed);
      await box.press('Enter');
      await eventually(async () => Math.abs((await value(server.url, token)) - host) < 1e-9);
      await unit.selectOption('host');
      assert.equal(Number(await box.inputValue()), await value(server.url, token));
    }

    // The status line: an error, a script that shows nothing, cleared by the next success.
    await page.fill('#script', 'set 61 high');
    await page.click('#run-script');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('script:1: token 61'));
    await page.fill('#script', 'tick 1');
    await page.locator('#script').press('Control+Enter');
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('they show nothing'));
    await page.click('#step');
    await page.waitForFunction(() => document.getElementById('status').textContent === '');

    // The panel takes the room the window gives it; the key events stay in view.
    const narrow = (await page.locator('#panel').boundingBox()).width;
    await page.setViewportSize({ width: 1700, height: 900 });
    await page.waitForFunction((w) => document.getElementById('panel').getBoundingClientRect().width > w + 200, narrow);
    const lever = await clickableMiddle(page, 'Landing Gear');
    const at = await pointOf(page, 'Landing Gear', lever.x, lever.y);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => document.querySelectorAll('#log li').length > 0);
    const log = await page.locator('#log').boundingBox();
    assert.ok(log.y >= 0 && log.y + log.height <= 900, `the key events at ${JSON.stringify(log)}`);

    // The canvas takes the focus: Space pauses and runs.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'panel');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !window.gaugePage.paused);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.gaugePage.paused);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});
