// The push channel of `gaugepanel serve` through a real WebSocket: a watcher's
// first picture is the whole frame, then each update is one message, its
// fields and the patches of what changed, which drawn over it give the pixels
// of GET /api/frame.png. A watcher that keeps up gets every update's patches;
// one that falls behind skips to a whole frame. The tests wait on what each watcher was sent, never
// on the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServe, watch, decodePng, drawPicture, postScript, example, sourceDir } from './serve.mjs';

// The example panel in cruise, drawn at twice the usual pixels: the patches of
// each update are larger, and fewer updates fill a connection's buffers.
const cruise = ['--paused', '--panel', example('panel.cfg'), '--script', example('cruise.scenario'), '--scale', '5'];

async function frame(base, scale) {
  const target = scale === undefined ? '/api/frame.png' : `/api/frame.png?scale=${scale}`;
  return decodePng(Buffer.from(await (await fetch(new URL(target, base))).arrayBuffer()));
}

// A clock command; resolves with the update it made.
async function clock(base, command) {
  const response = await fetch(new URL('/api/clock', base), { method: 'POST', body: command });
  if (!response.ok) throw new Error(`clock ${command}: ${await response.text()}`);
  return Number(response.headers.get('X-Panel-Update'));
}

// A script's update, as clock gives the clock's.
async function setting(base, lines) {
  const r = await postScript(base, lines);
  if (r.status !== 200) throw new Error(`script: ${r.text}`);
  return r.update;
}

// The bytes of the patches a watcher has received.
const patchBytes = (w) => w.pictures().filter((p) => !p.whole).reduce((sum, p) => sum + p.bytes, 0);

// The most a connection on this machine holds unread: the largest TCP receive
// buffer of the reader and send buffer of the writer.
function socketBufferBound() {
  const largest = (file) => Number(fs.readFileSync(file, 'utf8').trim().split(/\s+/).at(-1));
  try {
    return largest('/proc/sys/net/ipv4/tcp_rmem') + largest('/proc/sys/net/ipv4/tcp_wmem');
  } catch {
    return 64 << 20;
  }
}

function assertSamePixels(a, b, what) {
  assert.deepEqual([a.width, a.height], [b.width, b.height], `${what}: the size`);
  assert.ok(a.pixels.equals(b.pixels), `${what}: the pixels differ`);
}

// Every picture a watcher got, drawn in order from its first. What was drawn
// is kept from call to call, so that a call draws only the pictures that came
// since: a test that draws as the pictures come never holds the event loop
// for long, in which time an idle connection of its own to the server could
// be closed (its 5 s for a request's headers) under a request about to use it.
const drawn = new WeakMap();
function shown(w) {
  const pictures = w.pictures();
  const d = drawn.get(w) ?? { pixels: null, count: 0 };
  for (; d.count < pictures.length; d.count += 1) d.pixels = drawPicture(d.pixels, pictures[d.count]);
  drawn.set(w, d);
  return d.pixels;
}

// What a watcher was shown is the frame.
async function assertShows(w, frame, what) {
  const pixels = await frame;
  assertSamePixels(shown(w), pixels, what);
}

test('the push channel sends what changed', async (t) => {
  const server = await startServe(cruise);
  const first = await watch(server.port);
  try {
    const greeting = await first.picture(0);
    await t.test('a watcher that joins gets the whole frame', async () => {
      assert.equal(greeting.whole, true);
      assert.equal(greeting.patches.length, 1);
      assertSamePixels(drawPicture(null, greeting), await frame(server.url), 'the first picture');
    });

    await t.test('a watcher that keeps up gets each update as small patches, drawn over it the frame', async () => {
      await first.picture(await setting(server.url, 'set 390 2400\nset 429 1500\nset 61 250\n'));
      // Each update once the watcher holds the picture of the one before.
      for (let i = 0; i < 40; i += 1) await first.picture(await clock(server.url, 'step 1'));
      const later = first.messages.slice(1);
      assert.equal(later.length, 41, 'one message for each update');
      for (const p of later) {
        assert.ok(p.text && p.picture, `update ${p.update}: its fields and its picture in one message`);
        assert.equal(p.whole, false, `update ${p.update} came whole`);
        assert.ok(p.bytes * 8 < greeting.bytes, `update ${p.update}: ${p.bytes} bytes, the frame ${greeting.bytes}`);
        for (const r of p.patches) assert.ok(r.x >= 0 && r.y >= 0 && r.x + r.width <= p.width && r.y + r.height <= p.height);
      }
      assert.ok(later.some((p) => p.patches.length > 0), 'some update changed the picture');
      // A patch holds what the needles covered and cover (their footprints)
      // opaque, and the rest of its rectangle see-through.
      const patches = later.flatMap((p) => p.pngs.map(decodePng));
      const opaque = patches.reduce((n, q) => n + (q.channels === 3 ? q.width * q.height
        : q.pixels.filter((_, i) => i % 4 === 3 && q.pixels[i] === 255).length), 0);
      const area = patches.reduce((n, q) => n + q.width * q.height, 0);
      assert.ok(opaque < area * 0.8, `${opaque} of the patches' ${area} pixels opaque`);
      await assertShows(first, frame(server.url), 'the frame and the patches drawn over it');
    });

    await t.test('a watcher that joins late gets the whole frame, then patches', async () => {
      const late = await watch(server.port);
      try {
        const greeted = await late.picture(0);
        assert.equal(greeted.whole, true);
        const now = await clock(server.url, 'step 1');
        const next = await late.picture(now);
        assert.equal(next.whole, false);
        await first.picture(now);
        const pixels = await frame(server.url);
        assertSamePixels(shown(late), pixels, 'the late watcher');
        assertSamePixels(shown(first), pixels, 'the first watcher');
      } finally {
        late.close();
      }
    });

    await t.test('a watcher that stops reading skips to the whole frame, and nobody waits for it', async () => {
      const slow = await watch(server.port);
      try {
        await slow.picture(0);
        slow.pause();
        // Every needle of the engines, the airspeed and the altimeter swinging,
        // until the watcher that reads has been sent more patches than the
        // connection of the one that does not can hold unread: the most its
        // socket buffers on both sides grow to. The one that does not read must
        // have fallen behind on the way.
        const unread = socketBufferBound();
        const sentBefore = patchBytes(first);
        const engines = ['390', '429', '468', '507'];
        let update = 0, updates = 0;
        for (let high = true; patchBytes(first) - sentBefore <= unread; high = !high) {
          const lines = engines.map((token) => `set ${token} ${high ? 2900 : 1000}`);
          update = await setting(server.url, `${lines.join('\n')}\nset 61 ${high ? 300 : 100}\nset 74 ${high ? 5000 : 0}\ntick 90\n`);
          updates += 1;
          await first.picture(update);
          shown(first);
        }
        // The other watcher has every picture while this one reads nothing.
        await assertShows(first, frame(server.url), 'the watcher that kept reading');
        slow.resume();
        await slow.picture(update);
        const got = slow.pictures().slice(1);
        assert.ok(got.some((p) => p.whole), 'the slow watcher skipped to a whole frame');
        assert.ok(got.length < updates, `the slow watcher got ${got.length} pictures for ${updates} updates`);
        await assertShows(slow, frame(server.url), 'the slow watcher');
      } finally {
        slow.close();
      }
    });

    await t.test('a layout change comes as the whole frame', async () => {
      const before = first.pictures().length;
      const r = await postScript(server.url, 'remove "Tachometer 2"\n');
      assert.equal(r.status, 200, r.text);
      const update = await clock(server.url, 'step 1');
      await first.picture(update);
      const layout = first.pictures().slice(before).find((p) => p.whole);
      assert.ok(layout, 'a whole frame after the remove line');
      await assertShows(first, frame(server.url), 'after the layout change');
    });
  } finally {
    first.close();
    await server.stop();
  }
});

test('a watcher may ask for whole frames only', async (t) => {
  const server = await startServe(cruise);
  try {
    await t.test('?frames=whole: every picture is the whole frame', async () => {
      const w = await watch(server.port, '/api/push?frames=whole');
      try {
        await postScript(server.url, 'set 390 2400\n');
        let update = 0;
        for (let i = 0; i < 5; i += 1) update = await clock(server.url, 'step 1');
        await w.picture(update);
        assert.ok(w.pictures().length >= 2);
        for (const p of w.pictures()) assert.equal(p.whole, true, `update ${p.update}`);
        assertSamePixels(drawPicture(null, w.pictures().at(-1)), await frame(server.url), 'the last frame');
      } finally {
        w.close();
      }
    });
    await t.test('another query is refused', async () => {
      await assert.rejects(watch(server.port, '/api/push?frames=some'), /no upgrade: HTTP\/1.1 400/);
    });
  } finally {
    await server.stop();
  }
});

test('a watcher is drawn the window at the scale it asks for', async (t) => {
  // A 200x120 window, drawn at one pixel a unit unless asked.
  const server = await startServe(['--paused', '--panel', path.join(sourceDir, 'tests', 'fixtures', 'small_window.cfg')]);
  const own = await watch(server.port);
  const a = await watch(server.port, '/api/push?scale=3.5');
  const b = await watch(server.port, '/api/push?frames=whole&scale=3.5');
  try {
    await t.test('?scale=S: the whole frame at S first, then its patches, drawn over it the frame at S', async () => {
      const greetings = [await own.picture(0), await a.picture(0), await b.picture(0)];
      assert.deepEqual(greetings.map((p) => [p.scale, p.width, p.height]), [[1, 200, 120], [3.5, 700, 420], [3.5, 700, 420]]);
      const update = await setting(server.url, 'set 61 200\nset 307 1\ntick 40\n');
      for (const w of [own, a, b]) await w.picture(update);
      assert.equal(a.pictures().at(-1).whole, false);
      assert.equal(b.pictures().at(-1).whole, true, 'whole frames only, at its scale');
      await assertShows(own, frame(server.url), 'the window\'s own scale');
      await assertShows(a, frame(server.url, 3.5), 'at 3.5');
      await assertShows(b, frame(server.url, 3.5), 'whole frames at 3.5');
    });

    await t.test('{"scale": S} asks for another: a whole frame at it, and the others go on as they were', async () => {
      const before = a.pictures().length, ownBefore = own.pictures().length;
      a.send(JSON.stringify({ scale: 7.25 }));
      const answer = await a.pictureAt(before);
      assert.deepEqual([answer.whole, answer.scale, answer.width, answer.height], [true, 7.25, 1450, 870]);
      const update = await setting(server.url, 'set 61 120\ntick 40\n');
      await a.picture(update);
      await own.picture(update);
      assert.equal(a.pictures().at(-1).whole, false, 'patches at the new scale');
      assert.equal(a.pictures().at(-1).scale, 7.25);
      await assertShows(a, frame(server.url, 7.25), 'at 7.25');
      assert.ok(own.pictures().slice(ownBefore).every((p) => !p.whole && p.scale === 1), 'the other watcher\'s pictures');
      await assertShows(own, frame(server.url), 'the window\'s own scale, after');
    });

    await t.test('a message that is not a scale closes the channel with the reason', async () => {
      const w = await watch(server.port);
      await w.picture(0);
      w.send('zoom in');
      assert.deepEqual(await w.closed(), { code: 1008, reason: 'the push channel takes {"scale": S} or {"scale": null}' });
    });

    await t.test('a scale that is no number is refused before the channel opens', async () => {
      await assert.rejects(watch(server.port, '/api/push?scale=big'), /no upgrade: HTTP\/1.1 400/);
    });
  } finally {
    for (const w of [own, a, b]) w.close();
    await server.stop();
  }
});
