// The bench as a designer iterates in it, in chromium: serve started again on
// another panel file (the page reads the layout again, and a click lands on
// the gauge it shows), the module rebuilt and the panel file edited while it
// serves (reloaded with the session's values kept, or their error shown with
// the old ones running on), and the panel file's windows shown one or several
// at once. The tests wait on what the page has shown and what the server has
// done, never on the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServe, state, layout, gaugeOf, gaugepanelRun, postClock, sourceDir, fixture } from './serve.mjs';
import { useBrowser, settled, sharp, pointOf, clickableMiddle, compareWithPicture, assertMatches, needles } from './page.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-bench-'));

const open = useBrowser();

// A panel file of one window with these gauge lines, written whole or over
// what is there, as an editor saves it.
function panelFile(name, title, gauges, size = '240,110') {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, `[Window Titles]\nWindow00=${title}\n\n[Window00]\nsize_mm=${size}\n${gauges}`);
  return file;
}

// A module written as a build writes it: beside its place, then moved over it.
function build(from, to) {
  const next = path.join(path.dirname(to), `.${path.basename(to)}.new`);
  fs.copyFileSync(from, next);
  fs.renameSync(next, to);
}

// Waits until the page tells of a reload after the one it told of last.
async function reloaded(page, since) {
  await page.waitForFunction((n) => window.gaugePage.reload && window.gaugePage.reload.number > n, since);
  return page.evaluate(() => ({ ...window.gaugePage.reload, line: document.getElementById('files').textContent }));
}
const reloads = (page) => page.evaluate(() => (window.gaugePage.reload ? window.gaugePage.reload.number : 0));

test('serve started again on another panel file: the page reads its layout, and a click lands on the gauge it shows', async () => {
  const before = panelFile('before.cfg', 'Before', 'gauge00=ZAVRAN!Landing Gear, 0, 0\ngauge01=ZAVRAN!Airspeed, 120, 0\n');
  const after = panelFile('after.cfg', 'After', 'gauge00=ZAVRAN!Airspeed, 0, 0\ngauge01=ZAVRAN!Landing Gear, 120, 0\n');
  const first = await startServe(['--paused', '--panel', before]);
  const { page, problems, close } = await open(first);
  let second;
  try {
    const old = await page.evaluate(() => window.gaugePage.layout.layout_id);
    const gearBefore = await pointOf(page, 'Landing Gear', 120, 120);
    await first.stop();
    second = await startServe(['--paused', '--panel', after], {}, { port: first.port });
    await page.waitForFunction(() => document.getElementById('title').textContent === 'After' &&
      window.gaugePage.layout.layout_id === window.gaugePage.layoutId && window.gaugePage.frames > 1);
    assert.equal(await page.title(), 'After · gaugepanel serve');
    const lever = await clickableMiddle(page, 'Landing Gear');
    const gear = await pointOf(page, 'Landing Gear', lever.x, lever.y);
    assert.ok(gear.x > gearBefore.x + 100, 'the gear stands elsewhere now');
    await page.mouse.click(gear.x, gear.y);
    await page.waitForFunction(() => document.querySelectorAll('#log li').length > 0);
    assert.match(await page.locator('#log li').first().textContent(), /event 65570/);
    const shown = await state(second.url);
    assert.equal(gaugeOf(shown, 'Landing Gear').clicks.length, 1);
    assert.equal(gaugeOf(shown, 'Airspeed').clicks.length, 0);
    const recording = await (await fetch(new URL('/api/recording', second.url))).text();
    assert.match(recording, /^click "Landing Gear" \d+ \d+$/m);
    // A click aimed with the layout before is refused, and runs nothing.
    const stale = await fetch(new URL('/api/script', second.url),
      { method: 'POST', body: 'click Airspeed 10 10', headers: { 'X-Panel-Layout': old } });
    assert.equal(stale.status, 409);
    assert.equal(gaugeOf(await state(second.url), 'Airspeed').clicks.length, 0);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await first.stop();
    if (second) await second.stop();
  }
});

test('a module rebuilt and a panel file edited while serving are reloaded with the session kept; what does not load says why', async () => {
  const folder = fs.mkdtempSync(path.join(scratch, 'reload-'));
  const module = path.join(folder, 'SWEEP.gau');
  fs.copyFileSync(fixture('sweep_quarter.gau'), module);
  const panel = path.join(folder, 'sweep.cfg');
  const write = (x) => fs.writeFileSync(panel, `[Window Titles]\nWindow00=Sweep\n\n[Window00]\nsize_mm=200,70\ngauge00=SWEEP!Sweep, ${x}, 5\n`);
  write(5);
  const server = await startServe(['--module', module, '--paused', '--panel', panel]);
  const { page, problems, close } = await open(server);
  // The canvas against render of the session so far, on the files as they stand.
  const matchesRender = async (what) => {
    await settled(page, server.url);
    const recording = path.join(folder, 'session.scenario');
    fs.writeFileSync(recording, await (await fetch(new URL('/api/recording', server.url))).text());
    const picture = path.join(folder, 'render.png');
    // At the scale the page shows it, once its picture is drawn at that scale.
    const scale = await sharp(page);
    const r = gaugepanelRun(['--module', module, 'render', '--panel', panel, '--ticks', '0', '--script', recording,
      '--scale', String(scale), '-o', picture]);
    assert.equal(r.status, 0, r.stderr);
    assertMatches(await compareWithPicture(page, picture), what);
  };
  const sweep = async () => needles(gaugeOf(await state(server.url), 'Sweep'))[0];
  try {
    const box = page.locator('#variables [data-token="61"] input[type=number]');
    await box.fill('5');
    await box.press('Enter');
    await page.waitForFunction(() => window.gaugePage.layout && document.getElementById('status').textContent === '');
    await postClock(server.url, 'step 30');
    assert.equal((await sweep()).direction, 45);
    await matchesRender('the first build');

    // The build writes the module anew: the page shows its needle's direction
    // at the session's value, with no restart.
    let seen = await reloads(page);
    build(fixture('sweep_three_quarters.gau'), module);
    let report = await reloaded(page, seen);
    assert.ok(report.ok, report.line);
    assert.match(report.line, /^module reloaded at /);
    assert.deepEqual([(await sweep()).direction, (await sweep()).value], [135, 5]);
    assert.equal((await state(server.url)).tick, 30);
    assert.equal(await box.inputValue(), '5', 'the control shows the value kept');
    await matchesRender('the second build');

    // A build that is no module: the old one runs on, the page says why.
    seen = report.number;
    build(fixture('not_a_module.gau'), module);
    report = await reloaded(page, seen);
    assert.equal(report.ok, false);
    assert.match(report.line, /^module did not load at .*, the panel runs on as it was: .*SWEEP\.gau: not a loadable module/);
    await postClock(server.url, 'step 1');
    assert.equal((await sweep()).direction, 135);
    assert.equal(await page.locator('#files').getAttribute('class'), 'error');

    // The panel file edited: the gauge moves, the session stays.
    seen = report.number;
    build(fixture('sweep_quarter.gau'), module);
    report = await reloaded(page, seen);
    assert.ok(report.ok, report.line);
    seen = report.number;
    write(100);
    report = await reloaded(page, seen);
    assert.match(report.line, /^panel file reloaded at /);
    assert.equal((await layout(server.url)).gauges[0].rect.x, 251);
    assert.equal((await sweep()).direction, 45);
    await matchesRender('the gauge moved');

    // A line that does not read: its file and line on the page.
    seen = report.number;
    fs.writeFileSync(panel, '[Window Titles]\nWindow00=Sweep\n\n[Window00]\nsize_mm=200,70\ngauge00=SWEEP!Sweep, 100\n');
    report = await reloaded(page, seen);
    assert.equal(report.ok, false);
    assert.ok(report.line.includes(`${panel}:6: gauge00:`), report.line);

    // Reload reads both again on demand, once the file is mended.
    write(100);
    await page.waitForFunction((n) => window.gaugePage.reload.number > n && window.gaugePage.reload.ok, report.number);
    seen = await reloads(page);
    await page.click('#reload');
    report = await reloaded(page, seen);
    assert.match(report.line, /^module and panel file reloaded at /);
    assert.equal((await state(server.url)).tick, 31);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('the page lists every window of the panel file and shows any of them, several at once, with their warnings', async () => {
  const realPanel = path.join(sourceDir, 'tests', 'fixtures', 'real_panel', 'panel.cfg');
  const server = await startServe(['--paused', '--lenient', '--panel', realPanel]);
  const { page, problems, close } = await open(server);
  const warnings = () => page.locator('#warnings li').allTextContents();
  const showing = (title) => page.waitForFunction((t) => window.gaugePage.layout && window.gaugePage.layout.title === t &&
    window.gaugePage.layout.layout_id === window.gaugePage.layoutId && window.gaugePage.shownUpdate === window.gaugePage.update, title);
  try {
    const rows = await page.locator('#windows label').allTextContents();
    assert.equal(rows.length, 5);
    assert.match(rows[1], /Window01 "Gear Overlay" 200×120 pixels, 2 gauges/);
    assert.match(rows[2], /Window02 "Throttle Quadrant" .*panel\.cfg:11: Window02 has no \[Window02\] section/);
    assert.ok(await page.locator('#windows input[data-window="2"]').isDisabled());
    // The lenient report of the main panel, on the page.
    const main = await warnings();
    assert.equal(main.length, 5);
    assert.ok(main.some((w) => /panel\.cfg:41: no gauge named "altimeter"/.test(w)), main.join('\n'));

    await page.locator('#windows input[data-window="1"]').check();
    await showing('Main Panel · Gear Overlay');
    assert.equal((await warnings()).length, 5, 'the gear overlay has none of its own');
    // Its gear is a gauge of the one aircraft: a click there reaches it.
    const lever = await clickableMiddle(page, 'Landing Gear');
    const at = await pointOf(page, 'Landing Gear', lever.x, lever.y);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => document.querySelectorAll('#log li').length > 0);
    assert.equal(gaugeOf(await state(server.url), 'Landing Gear').clicks.length, 1);

    await page.locator('#windows input[data-window="0"]').uncheck();
    await showing('Gear Overlay');
    assert.deepEqual(await warnings(), []);
    const recording = path.join(scratch, 'windows.scenario');
    fs.writeFileSync(recording, await (await fetch(new URL('/api/recording', server.url))).text());
    const picture = path.join(scratch, 'gear_overlay.png');
    const scale = await sharp(page);
    const r = gaugepanelRun(['render', '--panel', realPanel, '--window', '1', '--lenient', '--ticks', '0', '--script', recording,
      '--scale', String(scale), '-o', picture]);
    assert.equal(r.status, 0, r.stderr);
    assertMatches(await compareWithPicture(page, picture), 'the gear overlay alone');
    // The last window shown stays shown.
    await page.locator('#windows input[data-window="1"]').click();
    assert.ok(await page.locator('#windows input[data-window="1"]').isChecked());
    const refused = await fetch(new URL('/api/windows', server.url), { method: 'POST', body: '3' });
    assert.equal(refused.status, 400);
    assert.match(await refused.text(), /window 3 cannot be shown: .*panel\.cfg:60: \[Window03\] has no size_mm/);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});
