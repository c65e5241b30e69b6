// What the page suites share: one browser a suite, a page opened on a server,
// waits on what the page shows, and its window on the canvas compared with a
// picture, measured and clicked in the page's own terms (window.gaugePage).
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { postClock } from './serve.mjs';

const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// The page's window against a picture of the same window: the picture drawn by
// the browser where the page draws the window on its canvas, compared channel
// by channel. A pixel differs when a channel is off by more than 24 of 255
// (two scalings round apart along edges); at most 0.5% may, and the mean
// difference stays under 1.
const tolerance = { channel: 24, differing: 0.005, mean: 1 };

function launch() {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'], timeout: 0 });
}

// One browser for a suite's cases: started before them and closed after.
// Returns open(server, { width, height, scale }): a page on the server, in a
// viewport of that size at that device pixel ratio, once it shows a frame.
export function useBrowser() {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser.close(); });
  return (server, options) => open(browser, server, options);
}

// A page on a server, once it shows a frame of the layout it has read.
async function open(browser, server, { width = 1600, height = 900, scale = 1 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, acceptDownloads: true });
  // Waits end when what they wait for has happened; the test runner's own
  // limit stops one that never does.
  context.setDefaultTimeout(0);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(server.url);
  await page.waitForFunction(() => window.gaugePage.frames > 0 && window.gaugePage.layout !== null &&
    window.gaugePage.layout.layout_id === window.gaugePage.layoutId);
  return { page, problems, close: () => context.close() };
}

// Waits until the canvas shows the update the server is at now, the clock paused.
export async function settled(page, base) {
  const s = await postClock(base, 'pause');
  await page.waitForFunction((tick) => window.gaugePage.tick === tick && window.gaugePage.shownUpdate === window.gaugePage.update, s.tick);
  return s.tick;
}

// Compares the window on the canvas with a PNG file, in the page: the picture
// drawn where the page draws the window, compared where the canvas shows it.
export async function compareWithPicture(page, file) {
  const data = `data:image/png;base64,${fs.readFileSync(file).toString('base64')}`;
  return page.evaluate(async ([source, channel]) => {
    const canvas = document.getElementById('panel');
    const box = window.gaugePage.box;
    const picture = new Image();
    picture.src = source;
    await picture.decode();
    const other = new OffscreenCanvas(canvas.width, canvas.height);
    const c = other.getContext('2d');
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'high';
    c.drawImage(picture, box.x, box.y, box.width, box.height);
    const x0 = Math.max(0, box.x), y0 = Math.max(0, box.y);
    const w = Math.min(canvas.width, box.x + box.width) - x0, h = Math.min(canvas.height, box.y + box.height) - y0;
    const a = canvas.getContext('2d').getImageData(x0, y0, w, h).data;
    const b = c.getImageData(x0, y0, w, h).data;
    let differing = 0, sum = 0;
    for (let i = 0; i < a.length; i += 4) {
      let worst = 0;
      for (let k = 0; k < 3; k += 1) {
        const d = Math.abs(a[i + k] - b[i + k]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst > channel) differing += 1;
    }
    const pixels = a.length / 4;
    return { width: w, height: h, picture: [picture.width, picture.height],
      differing: differing / pixels, mean: sum / (pixels * 3) };
  }, [data, tolerance.channel]);
}

export function assertMatches(result, what) {
  assert.ok(result.differing <= tolerance.differing && result.mean < tolerance.mean,
    `${what}: ${(result.differing * 100).toFixed(3)}% of pixels differ, mean ${result.mean.toFixed(3)} ` +
    `(the window's ${result.width}x${result.height} pixels on the canvas, picture ${result.picture.join('x')})`);
}

// The pixels of one gauge's rectangle on the canvas, as a string to compare.
export async function gaugePixels(page, alias) {
  return page.evaluate((name) => {
    const p = window.gaugePage;
    const g = p.layout.gauges.find((x) => x.alias === name);
    const canvas = document.getElementById('panel');
    const k = p.box.width / p.layout.width;
    const data = canvas.getContext('2d').getImageData(p.box.x + Math.round(g.rect.x * k), p.box.y + Math.round(g.rect.y * k),
      Math.round(g.rect.width * k), Math.round(g.rect.height * k)).data;
    let hash = 0;
    for (let i = 0; i < data.length; i += 1) hash = (hash * 31 + data[i]) >>> 0;
    return hash;
  }, alias);
}

// The point of the page (CSS pixels) at face pixel (x, y) of a gauge.
export async function pointOf(page, alias, x, y) {
  const box = await page.locator('#panel').boundingBox();
  const where = await page.evaluate(([name, fx, fy]) => {
    const p = window.gaugePage;
    const g = p.layout.gauges.find((gauge) => gauge.alias === name);
    return { x: p.view.x + (g.rect.x + (fx + 0.5) * g.sx) * p.view.zoom,
      y: p.view.y + (g.rect.y + (fy + 0.5) * g.sy) * p.view.zoom };
  }, [alias, x, y]);
  return { x: box.x + where.x, y: box.y + where.y };
}

// The middle of a gauge's first clickable mouse rectangle, in face pixels.
export async function clickableMiddle(page, alias) {
  return page.evaluate((name) => {
    const g = window.gaugePage.layout.gauges.find((gauge) => gauge.alias === name);
    const r = g.rectangles.find((c) => c.clickable);
    return { x: r.x + Math.floor(r.width / 2), y: r.y + Math.floor(r.height / 2), cursor: r.cursor };
  }, alias);
}

// Asks again until check() holds (waitForFunction cannot wait on a promise).
export async function eventually(check) {
  while (!(await check())) await new Promise((r) => setTimeout(r, 50));
}

// A clock command; resolves with the update it made.
export async function step(base, count) {
  const response = await fetch(new URL('/api/clock', base), { method: 'POST', body: `step ${count}` });
  if (!response.ok) throw new Error(`step ${count}: ${await response.text()}`);
  return Number(response.headers.get('X-Panel-Update'));
}

// Waits until the canvas shows the picture of the update, or of a later one.
export async function shown(page, update) {
  await page.waitForFunction((u) => window.gaugePage.shownUpdate >= u, update);
}

// Waits until the picture shown is drawn at the scale the page asks for: the
// window at the canvas's own pixels. Resolves with that scale.
export async function sharp(page) {
  await page.waitForFunction(() => window.gaugePage.picture && window.gaugePage.picture.scale === window.gaugePage.askedScale);
  return page.evaluate(() => window.gaugePage.askedScale);
}

export const needles = (g) => g.elements.filter((e) => e.kind === 'needle');
