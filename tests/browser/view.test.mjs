// The page's view of the window in Debian's chromium, headless: drawn by the
// server at the scale the page shows it (its CSS size times the device pixel
// ratio), so that a small window is as sharp as `render --scale` draws it;
// fit, 1:1, zoom and pan; the overlay's labels the size they are read at
// whatever the zoom; each page its own scale. The fixture is a 200x120 window
// (tests/fixtures/small_window.cfg), which fit shows six times larger.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServe, postScript, state, gaugepanelRun, sourceDir, outputDir } from './serve.mjs';
import { useBrowser, sharp, compareWithPicture, assertMatches, pointOf, settled } from './page.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-view-'));
const open = useBrowser();
const smallWindow = path.join(sourceDir, 'tests', 'fixtures', 'small_window.cfg');
// The airspeed needle away from its rest, the selector at its right.
const setting = 'set 61 180\nset 307 3\ntick 60\n';

// `render --panel FILE --scale S` of the session so far, as a PNG file.
async function rendered(server, panel, scale, name) {
  const recording = path.join(scratch, `${name}.scenario`);
  fs.writeFileSync(recording, await (await fetch(new URL('/api/recording?for=render', server.url))).text());
  const file = path.join(scratch, `${name}.png`);
  const r = gaugepanelRun(['render', '--panel', panel, '--script', recording, '--scale', String(scale), '-o', file]);
  assert.equal(r.status, 0, r.stderr);
  return file;
}

const viewOf = (page) => page.evaluate(() => ({ ...window.gaugePage.view, box: { ...window.gaugePage.box },
  picture: { ...window.gaugePage.picture }, asked: window.gaugePage.askedScale, whole: window.gaugePage.pictures.whole }));

// Waits until the page shows a picture drawn at the scale it asks for, and
// the window on its canvas matches render at that scale.
async function matchesRender(page, server, what) {
  const scale = await sharp(page);
  await settled(page, server.url);
  assertMatches(await compareWithPicture(page, await rendered(server, smallWindow, scale, what)), what);
  return scale;
}

test('a 200x120 window at twice the pixels is drawn at the scale shown, as render --scale draws it', async () => {
  const server = await startServe(['--paused', '--panel', smallWindow]);
  const { page, problems, close } = await open(server, { width: 1600, height: 900, scale: 2 });
  try {
    assert.equal((await postScript(server.url, setting)).status, 200);
    const scale = await matchesRender(page, server, 'fit at twice the pixels');
    const v = await viewOf(page);
    // Fit shows it about six times larger; the picture is the window's device
    // pixels, one to one, not 200x120 stretched.
    assert.ok(v.zoom > 5, `zoom ${v.zoom}`);
    assert.equal(scale, v.zoom * 2, 'CSS size times the device pixel ratio, a pixel a unit');
    assert.deepEqual([v.picture.width, v.picture.height], [v.box.width, v.box.height]);
    assert.ok(v.picture.width > 2000, `the picture is ${v.picture.width} pixels wide`);
    fs.mkdirSync(outputDir, { recursive: true });
    await page.screenshot({ path: path.join(outputDir, 'serve-small-window.png'), scale: 'css' });
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('zoom, pan, 1:1 and fit: each sharp at its scale, clicks landing where the pointer is', async () => {
  const server = await startServe(['--paused', '--panel', smallWindow]);
  const { page, problems, close } = await open(server, { width: 1200, height: 700, scale: 2 });
  try {
    assert.equal((await postScript(server.url, setting)).status, 200);
    const fit = await viewOf(page);
    assert.equal(fit.mode, 'fit');
    const canvas = await page.evaluate(() => [document.getElementById('panel').width, document.getElementById('panel').height]);
    assert.ok(Math.abs(fit.box.x * 2 + fit.box.width - canvas[0]) <= 2, 'across the middle');

    // 1:1: a window pixel to a CSS pixel, two device pixels at this ratio.
    await page.click('#actual-size');
    assert.equal(await matchesRender(page, server, '1 to 1'), 2);
    assert.deepEqual([(await viewOf(page)).box.width, (await viewOf(page)).box.height], [400, 240]);
    assert.equal(await page.locator('#zoom-shown').textContent(), '100%');

    // Zoomed in with the button, about the area's middle, past the area's size.
    await page.click('#fit');
    for (let i = 0; i < 3; i += 1) await page.click('#zoom-in');
    const zoomed = await viewOf(page);
    assert.ok(Math.abs(zoomed.zoom - fit.zoom * 1.25 ** 3) < 1e-9, `zoom ${zoomed.zoom}`);
    assert.ok(zoomed.box.width > canvas[0], 'larger than the canvas');
    await matchesRender(page, server, 'zoomed in');

    // The wheel zooms about the pointer: the window point under it stays there.
    const area = await page.locator('#panel').boundingBox();
    const under = { x: area.x + area.width * 0.4, y: area.y + area.height * 0.45 };
    const windowPoint = (v) => [(under.x - area.x - v.x) / v.zoom, (under.y - area.y - v.y) / v.zoom];
    await page.mouse.move(under.x, under.y);
    await page.mouse.wheel(0, 200);
    await page.waitForFunction((z) => window.gaugePage.view.zoom < z, zoomed.zoom);
    const [x0, y0] = windowPoint(zoomed), [x1, y1] = windowPoint(await viewOf(page));
    assert.ok(Math.hypot(x1 - x0, y1 - y0) < 0.01, `${x1},${y1} under the pointer, ${x0},${y0} before`);
    await matchesRender(page, server, 'zoomed out by the wheel');

    // A drag pans: the window follows the pointer, nothing is drawn afresh and no click is sent.
    const before = await viewOf(page);
    await page.mouse.down();
    await page.mouse.move(under.x - 150, under.y - 90, { steps: 5 });
    await page.mouse.up();
    const panned = await viewOf(page);
    assert.deepEqual([Math.round(panned.x - before.x), Math.round(panned.y - before.y)], [-150, -90]);
    assert.equal(panned.whole, before.whole, 'the same picture, moved');
    assertMatches(await compareWithPicture(page, path.join(scratch, 'zoomed out by the wheel.png')), 'panned');
    assert.doesNotMatch(await (await fetch(new URL('/api/recording', server.url))).text(), /^click/m);

    // A click at this zoom and place lands on the face pixel under the pointer:
    // the selector's left zone sends its value, 2.
    const zone = await page.evaluate(() => {
      const g = window.gaugePage.layout.gauges.find((x) => x.alias === 'Fuel-Selector');
      return g.rectangles.filter((r) => r.clickable).sort((a, b) => a.x - b.x)[0];
    });
    const at = await pointOf(page, 'Fuel-Selector', zone.x + 3, zone.y + Math.floor(zone.height / 2));
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => document.querySelectorAll('#log li').length > 0);
    const events = (await state(server.url)).events;
    assert.deepEqual(events.map((e) => [e.event, e.value]), [[0x101AA, 2]]);

    // Fit again, and it keeps fitting when the window is resized.
    await page.click('#fit');
    assert.deepEqual(await viewOf(page).then((v) => [v.mode, v.zoom]), ['fit', fit.zoom]);
    await page.setViewportSize({ width: 900, height: 700 });
    await page.waitForFunction((z) => window.gaugePage.view.zoom < z, fit.zoom);
    await matchesRender(page, server, 'fit after a resize');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

// The height of the overlay's white lettering at the top left of a gauge (its
// tooltip's label, "help NNNNN"), in CSS pixels as shown: the rows of the
// overlay picture that hold it, at the scale the picture is drawn into the canvas.
async function labelHeight(page, alias) {
  return page.evaluate((name) => {
    const p = window.gaugePage;
    const g = p.layout.gauges.find((x) => x.alias === name);
    const picture = p.overlayPicture;
    const k = picture.width / p.layout.width;  // overlay pixels a window pixel
    const c = new OffscreenCanvas(picture.width, picture.height).getContext('2d');
    c.drawImage(picture, 0, 0);
    const cssPerPixel = p.box.width / picture.width / window.devicePixelRatio;
    // As wide as the gauge's label of 12 CSS pixels, a quarter of the gauge high.
    const x = Math.round(g.rect.x * k), y = Math.round(g.rect.y * k);
    const w = Math.round(80 / cssPerPixel), h = Math.round(g.rect.height * k * 0.25);
    const data = c.getImageData(x, y, w, h).data;
    const white = (row) => {
      for (let col = 0; col < w; col += 1) {
        const i = (row * w + col) * 4;
        if (data[i] >= 240 && data[i + 1] >= 240 && data[i + 2] >= 240 && data[i + 3] >= 240) return true;
      }
      return false;
    };
    // The first run of rows holding white: the label's, the next label below a gap.
    let first = 0;
    while (first < h && !white(first)) first += 1;
    let last = first;
    while (last + 1 < h && white(last + 1)) last += 1;
    return first < h ? (last - first + 1) * cssPerPixel : 0;
  }, alias);
}

test('the overlay\'s labels are the size they are read at, whatever the zoom', async () => {
  const server = await startServe(['--paused', '--panel', smallWindow]);
  const { page, problems, close } = await open(server, { width: 1600, height: 900, scale: 2 });
  try {
    await page.getByLabel('overlay', { exact: true }).check();
    const heights = [];
    for (const button of ['#fit', '#actual-size']) {
      await page.click(button);
      await page.waitForFunction(() => window.gaugePage.overlay && window.gaugePage.overlayScale === window.gaugePage.askedScale);
      const v = await viewOf(page);
      heights.push({ zoom: v.zoom, height: await labelHeight(page, 'Fuel-Selector') });
    }
    // Six times larger and at one to one, a label's lettering stands about 12
    // CSS pixels high, drawn at the pixels shown (not 8 stretched six times,
    // nor shrunk with the window).
    const [fit, actual] = heights;
    assert.ok(fit.zoom > 5 && actual.zoom === 1, JSON.stringify(heights));
    for (const h of heights) assert.ok(h.height >= 9 && h.height <= 15, JSON.stringify(heights));
    assert.ok(Math.abs(fit.height - actual.height) <= 1.5, JSON.stringify(heights));
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('each page is drawn its own scale: one page\'s zoom leaves another\'s picture alone', async () => {
  const server = await startServe(['--paused', '--panel', smallWindow]);
  const a = await open(server, { width: 1600, height: 900, scale: 2 });
  const b = await open(server, { width: 800, height: 600, scale: 1 });
  try {
    const scaleA = await sharp(a.page), scaleB = await sharp(b.page);
    assert.notEqual(scaleA, scaleB);
    const wholeB = (await viewOf(b.page)).whole;
    await a.page.click('#zoom-in');
    const zoomedA = await sharp(a.page);
    assert.ok(zoomedA > scaleA);
    // A change after the zoom: b gets its patches at its own scale, no whole frame.
    const r = await postScript(server.url, setting);
    await b.page.waitForFunction((u) => window.gaugePage.shownUpdate >= u, r.update);
    const seenB = await viewOf(b.page);
    assert.equal(seenB.picture.scale, scaleB);
    assert.equal(seenB.whole, wholeB, 'no whole frame for b');
    assert.ok(await b.page.evaluate(() => window.gaugePage.pictures.patches > 0));
    await matchesRender(b.page, server, 'page b');
    await matchesRender(a.page, server, 'page a, zoomed');
    assert.deepEqual([...a.problems, ...b.problems], []);
  } finally {
    await a.close();
    await b.close();
    await server.stop();
  }
});
