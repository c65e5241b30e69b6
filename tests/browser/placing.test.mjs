// Placing gauges on the bench: edit mode on the page (a drag, the arrow keys
// with undo and redo, a resize, the palette, Delete), each saved into a copy
// of a panel file with CRLF lines and comments, checked line by line against
// the file before; and the save request's refusals over real HTTP.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startServe, gaugepanelRun, example, outputDir } from './serve.mjs';
import { useBrowser, settled, sharp, compareWithPicture, assertMatches } from './page.mjs';

const open = useBrowser();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-placing-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The example panel file with CRLF lines, in a folder of its own.
function panelCopy(name) {
  const folder = fs.mkdtempSync(path.join(scratch, `${name}-`));
  const file = path.join(folder, 'panel.cfg');
  fs.writeFileSync(file, fs.readFileSync(example('panel.cfg'), 'latin1').replace(/\r?\n/g, '\r\n'), 'latin1');
  return { folder, file, text: fs.readFileSync(file, 'latin1') };
}

// The lines two texts do not share, each with its end's '\r': of two texts
// of as many lines, those that differ; else the common start and end aside.
function changedLines(before, now) {
  const a = before.split('\n'), b = now.split('\n');
  if (a.length === b.length) {
    const differ = a.map((line, i) => line !== b[i]);
    return { before: a.filter((_, i) => differ[i]), after: b.filter((_, i) => differ[i]) };
  }
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start += 1;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end += 1;
  return { before: a.slice(start, a.length - end), after: b.slice(start, b.length - end) };
}

// The point of the page (CSS pixels) at a fraction of a gauge's frame, the
// gauge named by its window and gaugeNN as the layout has it.
async function gaugePoint(page, number, fx, fy) {
  const box = await page.locator('#panel').boundingBox();
  const at = await page.evaluate(([n, x, y]) => {
    const p = window.gaugePage;
    const r = p.layout.gauges.find((g) => g.window === 0 && g.gauge === n).rect;
    return { x: p.view.x + (r.x + r.width * x) * p.view.zoom, y: p.view.y + (r.y + r.height * y) * p.view.zoom };
  }, [number, fx, fy]);
  return { x: box.x + at.x, y: box.y + at.y };
}

// The point of the page at a place of window 0 in panel units.
async function unitPoint(page, x, y) {
  const box = await page.locator('#panel').boundingBox();
  const at = await page.evaluate(([ux, uy]) => {
    const p = window.gaugePage, w = p.layout.windows.find((x) => x.number === 0);
    return { x: p.view.x + (w.place.x + ux * w.scale) * p.view.zoom, y: p.view.y + (w.place.y + uy * w.scale) * p.view.zoom };
  }, [x, y]);
  return { x: box.x + at.x, y: box.y + at.y };
}

// CSS pixels a panel unit of window 0 as the page shows it.
const unitPixels = (page) => page.evaluate(() => {
  const p = window.gaugePage;
  return p.view.zoom * p.layout.windows.find((w) => w.number === 0).scale;
});

async function dragBy(page, from, dx, dy, during = async () => {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps: 4 });
  await page.waitForFunction(() => window.gaugePage.dragging);
  await during();
  await page.mouse.up();
}

// Save, and wait until the page holds the layout of the file read anew.
async function save(page) {
  const before = await page.evaluate(() => window.gaugePage.savedCount || 0);
  await page.click('#save-panel');
  await page.waitForFunction((n) => {
    const p = window.gaugePage;
    return (p.savedCount || 0) > n && p.layout.layout_id === p.saved.layout_id && p.layoutId === p.saved.layout_id;
  }, before);
  return page.evaluate(() => window.gaugePage.saved);
}

// The place the layout the page holds gives a gauge, in panel units.
const unitsOf = (page, number) => page.evaluate((n) => window.gaugePage.layout.gauges.find((g) => g.window === 0 && g.gauge === n).units, number);

test('a gauge dragged in edit mode and saved: only its line changes, FILE.bak keeps the file, the page shows the new layout as render draws it', async () => {
  const copy = panelCopy('drag');
  const server = await startServe(['--paused', '--panel', copy.file]);
  const { page, problems, close } = await open(server);
  try {
    await page.check('#edit');
    await page.uncheck('#snap');
    const per = await unitPixels(page);
    // A click selects it: its line in the side bar.
    const middle = await gaugePoint(page, 4, 0.5, 0.5);
    await page.mouse.click(middle.x, middle.y);
    await page.waitForFunction(() => window.gaugePage.selected.join() === '0:4');
    assert.match(await page.locator('#edit-lines').textContent(), /line 22gauge04=ZAVRAN!Tachometer 1, 240, 8/);
    await page.screenshot({ path: path.join(outputDir, 'placing-selected.png') });
    // No click reached the gauge's mouse rectangles, no drag panned the view.
    const view = await page.evaluate(() => ({ ...window.gaugePage.view }));
    await dragBy(page, middle, 30 * per, 20 * per, () => page.screenshot({ path: path.join(outputDir, 'placing-drag.png') }));
    assert.deepEqual(await page.evaluate(() => ({ ...window.gaugePage.view })), view);
    // A drag on empty space, below the window, still pans.
    const canvas = await page.locator('#panel').boundingBox();
    const below = { x: canvas.x + view.x + 200, y: canvas.y + view.y + (await page.evaluate(() => window.gaugePage.layout.height)) * view.zoom + 60 };
    await page.mouse.move(below.x, below.y);
    await page.mouse.down();
    await page.mouse.move(below.x - 30, below.y - 20, { steps: 4 });
    await page.mouse.up();
    const panned = await page.evaluate(() => ({ ...window.gaugePage.view }));
    assert.deepEqual([panned.x - view.x, panned.y - view.y], [-30, -20]);
    assert.deepEqual(await page.evaluate(() => window.gaugePage.selected), []);
    const saved = await save(page);
    assert.ok(saved.reload.ok, saved.reload.message);

    const lines = changedLines(copy.text, fs.readFileSync(copy.file, 'latin1'));
    assert.deepEqual(lines.before, ['gauge04=ZAVRAN!Tachometer 1, 240, 8\r']);
    assert.equal(lines.after.length, 1, lines.after.join('\n'));
    const [, x, y] = /^gauge04=ZAVRAN!Tachometer 1, (-?\d+), (-?\d+)\r$/.exec(lines.after[0]).map(Number);
    assert.ok(Math.abs(x - 270) <= 1 && Math.abs(y - 28) <= 1, lines.after[0]);
    assert.equal(fs.readFileSync(`${copy.file}.bak`, 'latin1'), copy.text);
    const units = await unitsOf(page, 4);
    assert.deepEqual([units.x, units.y], [x, y]);

    // The page's frame as render draws the saved file, once edit mode's frames are off.
    await page.uncheck('#edit');
    await settled(page, server.url);
    const scale = await sharp(page);
    const picture = path.join(copy.folder, 'render.png');
    const r = gaugepanelRun(['render', '--panel', copy.file, '--ticks', '0', '--scale', String(scale), '-o', picture]);
    assert.equal(r.status, 0, r.stderr);
    assertMatches(await compareWithPicture(page, picture), 'the saved panel file');
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

test('edit mode\'s edits, each saved and read back from the file\'s lines', async (t) => {
  const copy = panelCopy('edits');
  const server = await startServe(['--paused', '--panel', copy.file]);
  const { page, problems, close } = await open(server);
  const shownAt = (n) => page.evaluate((k) => document.getElementById('edit-lines').textContent.includes(k), n);
  try {
    await page.check('#edit');
    await page.uncheck('#snap');
    const per = await unitPixels(page);
    const select = async (number) => {
      const p = await gaugePoint(page, number, 0.5, 0.5);
      await page.mouse.click(p.x, p.y);
      await page.waitForFunction((k) => window.gaugePage.selected.join() === k, `0:${number}`);
    };
    const cases = [
      {
        name: 'the arrow keys move the gauges Shift-clicked by one unit, ten with Shift; undo and redo by the keys and the buttons',
        async edit() {
          await select(5);
          const other = await gaugePoint(page, 9, 0.5, 0.5);
          await page.keyboard.down('Shift');
          await page.mouse.click(other.x, other.y);
          await page.keyboard.up('Shift');
          await page.waitForFunction(() => window.gaugePage.selected.join() === '0:5,0:9');
          await page.keyboard.press('ArrowRight');
          await page.keyboard.press('Shift+ArrowDown');
          assert.ok(await shownAt('to be 241, 123'));
          await page.keyboard.press('Control+z');
          assert.ok(await shownAt('to be 241, 113'));
          await page.keyboard.press('Control+Shift+Z');
          assert.ok(await shownAt('to be 241, 123'));
          await page.click('#undo');
          await page.click('#undo');
          assert.deepEqual(await page.evaluate(() => window.gaugePage.edits), { moves: 0, removes: 0, adds: 0, undo: 0, redo: 2 });
          assert.ok(await shownAt('line 23gauge05'));
          await page.click('#redo');
          await page.keyboard.press('Control+y');
          assert.ok(await shownAt('to be 241, 123'));
        },
        before: ['gauge05=ZAVRAN!Manifold Pressure 1, 240, 113\r', 'gauge09=ZAVRAN!Manifold Pressure 2, 364, 113\r'],
        after: ['gauge05=ZAVRAN!Manifold Pressure 1, 241, 123\r', 'gauge09=ZAVRAN!Manifold Pressure 2, 365, 123\r'],
      },
      {
        name: 'a corner dragged gives the line a width, its height following the picture',
        async edit() {
          await select(6);
          const corner = await gaugePoint(page, 6, 1, 1);
          await dragBy(page, { x: corner.x - 2, y: corner.y - 2 }, 20 * per, 5 * per);
        },
        before: ['gauge06=ZAVRAN!Coolant Temperature 1, 229, 220\r'],
        after: (lines) => {
          const [, w] = /^gauge06=ZAVRAN!Coolant Temperature 1, 229, 220, (\d+)\r$/.exec(lines[0]).map(Number);
          assert.ok(Math.abs(w - 80) <= 1, lines[0]);
        },
        async check() {
          const u = await unitsOf(page, 6);
          assert.ok(Math.abs(u.width - 80) <= 1 && Math.abs(u.height - u.width) < 1e-9, JSON.stringify(u));
        },
      },
      {
        name: 'a gauge of the palette, picked and placed by a click, takes the next gaugeNN with its window\'s module',
        async edit() {
          await page.click('#palette button[data-name="Fuel Quantity"]');
          const at = await unitPoint(page, 150.3, 260.2);
          await page.mouse.click(at.x, at.y);
          await page.waitForFunction(() => window.gaugePage.edits.adds === 1);
        },
        before: [],
        after: ['gauge24=ZAVRAN!Fuel Quantity, 150, 260\r'],
      },
      {
        name: 'snapped, a drag puts the gauge on the grid, or on another gauge\'s edge near it',
        async edit() {
          await page.check('#snap');
          await page.fill('#grid', '50');
          // To 57, 38: x to the grid's 50; y to 40, where the altimeter's top
          // (and its bottom the gauge's) stands two units off.
          await dragBy(page, await gaugePoint(page, 0, 0.5, 0.5), 47 * per, -2 * per);
          await page.uncheck('#snap');
        },
        before: ['gauge00=ZAVRAN!Airspeed, 10, 40\r'],
        after: ['gauge00=ZAVRAN!Airspeed, 50, 40\r'],
      },
      {
        name: 'Delete removes the selected gauge\'s line; those numbered after it each take the number before theirs',
        async edit() {
          await select(22);
          await page.keyboard.press('Delete');
          await page.waitForFunction(() => window.gaugePage.edits.removes === 1);
        },
        before: ['gauge22=ZAVRAN!Landing Gear, 735, 130\r', 'gauge23=ZAVRAN!Fuel-Selector, 850, 142\r',
          'gauge24=ZAVRAN!Fuel Quantity, 150, 260\r'],
        after: ['gauge22=ZAVRAN!Fuel-Selector, 850, 142\r', 'gauge23=ZAVRAN!Fuel Quantity, 150, 260\r'],
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const before = fs.readFileSync(copy.file, 'latin1');
        await c.edit();
        const saved = await save(page);
        assert.ok(saved.reload.ok, saved.reload.message);
        const lines = changedLines(before, fs.readFileSync(copy.file, 'latin1'));
        assert.deepEqual(lines.before, c.before);
        if (typeof c.after === 'function') c.after(lines.after);
        else assert.deepEqual(lines.after, c.after);
        if (c.check) await c.check();
      });
    }
    // FILE.bak keeps the file as it was before the first save of the session.
    assert.equal(fs.readFileSync(`${copy.file}.bak`, 'latin1'), copy.text);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await server.stop();
  }
});

// One request with the headers as given (fetch would set Origin itself).
function request(port, { headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/api/panel', headers, agent: false },
      (response) => {
        let text = '';
        response.on('data', (d) => { text += d; });
        response.on('end', () => resolve({ status: response.statusCode, text }));
      });
    r.on('error', reject);
    r.end(body);
  });
}

test('POST /api/panel: refused with a line, nothing written, for another site, bad JSON, a bad edit, a file changed on disk, no panel file', async (t) => {
  const copy = panelCopy('refusals');
  const server = await startServe(['--paused', '--panel', copy.file]);
  const rows = await startServe(['--paused']);
  const move = JSON.stringify({ window: 0, edits: [{ move: 4, x: 250, y: 10 }] });
  try {
    const cases = [
      { name: 'from another site\'s page', headers: { Origin: 'http://attacker.example' }, body: move, status: 403 },
      { name: 'not JSON', body: '{"window": 0, "edits": [', status: 400, line: /the body is not JSON/ },
      { name: 'an edit of no kind', body: '{"window": 0, "edits": [{"x": 1, "y": 2}]}', status: 400, line: /one of move, add and remove/ },
      { name: 'a gaugeNN the window does not have', body: '{"window": 0, "edits": [{"move": "gauge44", "x": 1, "y": 2}]}',
        status: 400, line: /no gauge44: its gauges run from gauge00 to gauge23/ },
      { name: 'a window the file does not list', body: '{"window": 3, "edits": [{"remove": 0}]}', status: 400, line: /Window03/ },
      { name: 'a gauge the module does not have', body: '{"window": 0, "edits": [{"add": "Airspeeed", "x": 1, "y": 2}]}',
        status: 400, line: /no gauge named "Airspeeed" .*did you mean "Airspeed"/ },
      { name: 'one gauge edited twice', body: '{"window": 0, "edits": [{"move": 1, "x": 1, "y": 2}, {"remove": 1}]}', status: 400 },
      { name: 'a layout the panel no longer has', headers: { 'X-Panel-Layout': 'another' }, body: move, status: 409 },
      { name: 'no panel file', port: rows.port, body: move, status: 400, line: /no file to save into/ },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const r = await request(c.port || server.port, { headers: c.headers, body: c.body });
        assert.equal(r.status, c.status, r.text);
        assert.equal(r.text.trim().split('\n').length, 1, r.text);
        if (c.line) assert.match(r.text, c.line);
        assert.equal(fs.readFileSync(copy.file, 'latin1'), copy.text);
        assert.ok(!fs.existsSync(`${copy.file}.bak`));
      });
    }

    await t.test('the file changed on disk since serve read it: 409, and the change is kept', async () => {
      // A change that does not load leaves serve on the file as it read it.
      const changed = copy.text.replace('Airspeed, 10, 40', 'Airspeed, 10, 40, x');
      fs.writeFileSync(copy.file, changed, 'latin1');
      const r = await request(server.port, { body: move });
      assert.equal(r.status, 409, r.text);
      assert.match(r.text, /changed since it was read; nothing written/);
      assert.equal(fs.readFileSync(copy.file, 'latin1'), changed);
      assert.ok(!fs.existsSync(`${copy.file}.bak`));
    });
  } finally {
    await server.stop();
    await rows.stop();
  }
});

test('POST /api/panel: an added line names the module as the window\'s lines name it, its sub-folder too, numbered next', async () => {
  const folder = fs.mkdtempSync(path.join(scratch, 'module-'));
  const file = path.join(folder, 'panel.cfg');
  const text = '[Window Titles]\r\nWindow00=Sub\r\n\r\n[Window00]\r\nsize_mm=300,200\r\n' +
    'gauge00 = Gauges\\zavran!Airspeed, 5, 5   // the flight group\r\n; the end\r\n';
  fs.writeFileSync(file, text);
  const server = await startServe(['--paused', '--panel', file]);
  try {
    const layout = await (await fetch(new URL('/api/layout', server.url))).json();
    assert.equal(layout.windows[0].module, 'Gauges\\zavran');
    const r = await request(server.port, { body: JSON.stringify({ window: 0, edits: [{ add: 'Fuel Quantity', x: 120, y: 5, width: 80 }] }) });
    assert.equal(r.status, 200, r.text);
    const answer = JSON.parse(r.text);
    assert.deepEqual(answer.changes, [{ key: 'gauge01', line: 6, new_line: 7, before: '', after: 'gauge01 = Gauges\\zavran!Fuel Quantity, 120, 5, 80' }]);
    assert.ok(answer.reload.ok, answer.reload.message);
    assert.equal(fs.readFileSync(file, 'latin1'), text.replace('; the end', 'gauge01 = Gauges\\zavran!Fuel Quantity, 120, 5, 80\r\n; the end'));
    const after = await (await fetch(new URL('/api/layout', server.url))).json();
    assert.equal(after.layout_id, answer.layout_id);
    assert.deepEqual(after.gauges.map((g) => [g.gauge, g.name, g.given.width]), [[0, 'Airspeed', false], [1, 'Fuel Quantity', true]]);
  } finally {
    await server.stop();
  }
});
