// The server's safety rules, through real HTTP requests to `gaugepanel serve`:
// who may drive it, the bounds on every part of a request and on what a script
// may cost, and clients that send too much, too little, or nothing at all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServe, postScript, postClock, state, gaugepanelRun, watch, rawExchange, idle } from './serve.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-safety-'));
// A window of one small gauge: cheap to tick, small to send.
const tiny = path.join(scratch, 'tiny.cfg');
fs.writeFileSync(tiny, '[Window Titles]\nWindow00=Tiny\n\n[Window00]\nsize_mm=110,110\ngauge00=ZAVRAN!Airspeed, 5, 5\n');

let server;
before(async () => { server = await startServe(['--paused']); });
after(async () => { await server.stop(); });

// One request with the headers as given (fetch would set Host and Origin itself).
function request({ method = 'GET', target = '/api/state', headers = {}, body = null, port = server.port }) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host: '127.0.0.1', port, method, path: target, headers, setHost: false, agent: false },
      (response) => {
        let text = '';
        response.on('data', (d) => { text += d; });
        response.on('end', () => resolve({ status: response.statusCode, text, headers: response.headers }));
      });
    r.on('upgrade', (response, socket) => { socket.destroy(); resolve({ status: response.statusCode, text: '' }); });
    r.on('error', reject);
    if (body !== null) r.write(body);
    r.end();
  });
}

const own = (port = server.port) => `127.0.0.1:${port}`;
const push = (headers) => request({
  target: '/api/push',
  headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', ...headers },
});

test('the Host header must name the server', async (t) => {
  const cases = [
    { name: 'its address and port', host: own(), status: 200 },
    { name: 'localhost with its port', host: `localhost:${server.port}`, status: 200 },
    { name: 'localhost with another port', host: `localhost:${server.port + 1}`, status: 403 },
    { name: 'localhost, suffixed', host: `localhost:${server.port}.attacker.example`, status: 403 },
    { name: 'a rebinding name', host: `attacker.example:${server.port}`, status: 403 },
    { name: 'the address without the port', host: '127.0.0.1', status: 403 },
    { name: 'another port', host: `127.0.0.1:${server.port + 1}`, status: 403 },
    { name: 'no Host at all', host: null, status: 403 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await request({ headers: c.host === null ? {} : { Host: c.host } });
      assert.equal(r.status, c.status, r.text);
    });
  }
});

test('POSTs and push connections only from the server\'s own page', async (t) => {
  const cases = [
    { name: 'script, no Origin', origin: null, status: 200 },
    { name: 'script, own origin', origin: `http://${own()}`, status: 200 },
    { name: 'script, localhost origin', origin: `http://localhost:${server.port}`, status: 200 },
    { name: 'script, another site', origin: 'http://attacker.example', status: 403 },
    { name: 'script, same host other port', origin: `http://127.0.0.1:${server.port + 1}`, status: 403 },
    { name: 'script, another local site', origin: `http://localhost:${server.port + 1}`, status: 403 },
    { name: 'script, null origin', origin: 'null', status: 403 },
    { name: 'script, https origin', origin: `https://${own()}`, status: 403 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const headers = { Host: own(), 'Content-Type': 'text/plain' };
      if (c.origin) headers.Origin = c.origin;
      const r = await request({ method: 'POST', target: '/api/script', headers, body: 'tick 0\n' });
      assert.equal(r.status, c.status, r.text);
    });
  }
  await t.test('clock, another site', async () => {
    const r = await request({ method: 'POST', target: '/api/clock', headers: { Host: own(), Origin: 'http://attacker.example' }, body: 'run' });
    assert.equal(r.status, 403);
    assert.equal((await state(server.url)).tick, 0, 'the clock stayed paused');
  });
  const pushes = [
    { name: 'push, own origin', headers: { Host: own(), Origin: `http://${own()}` }, status: 101 },
    { name: 'push, another site', headers: { Host: own(), Origin: 'http://attacker.example' }, status: 403 },
    { name: 'push, another local site', headers: { Host: own(), Origin: `http://localhost:${server.port + 1}` }, status: 403 },
    { name: 'push, null origin', headers: { Host: own(), Origin: 'null' }, status: 403 },
    { name: 'push, wrong Host', headers: { Host: `attacker.example:${server.port}` }, status: 403 },
    { name: 'push, localhost Host with another port', headers: { Host: `localhost:${server.port + 1}` }, status: 403 },
  ];
  for (const c of pushes) {
    await t.test(c.name, async () => assert.equal((await push(c.headers)).status, c.status));
  }
});

// A chunked POST of a script, its parts as given.
const chunked = (parts) => [`POST /api/script HTTP/1.1\r\nHost: ${own()}\r\nTransfer-Encoding: chunked\r\n\r\n`, ...parts];
// size bytes of text, in pieces of 64 KB, made as they are sent.
function* padding(prefix, size, unit = 'a') {
  yield prefix;
  const piece = unit.repeat(Math.ceil(65536 / unit.length));
  for (let sent = 0; sent < size; sent += piece.length) yield piece;
}

test('every part of a request is bounded', async (t) => {
  await t.test('a script body over 1 MB answers 413', async () => {
    const body = 'tick 0\n'.repeat(Math.ceil((1 << 20) / 7) + 10);
    const r = await request({ method: 'POST', target: '/api/script', headers: { Host: own() }, body });
    assert.equal(r.status, 413);
  });
  await t.test('headers over 16 KB answer 431', async () => {
    const r = await request({ headers: { Host: own(), 'X-Padding': 'a'.repeat(20000) } });
    assert.equal(r.status, 431);
  });
  const parts = [
    { name: 'a chunked body over 1 MB, in chunks of 64 KB',
      parts: chunked(Array.from({ length: 17 }, () => `10000\r\n${'#'.repeat(65536)}\r\n`)),
      status: 413, says: /^the body is larger than 1048576 bytes\n$/ },
    // The server reads 16 KB of it, not the 256 MB a client may send.
    { name: 'a trailer of 256 MB', parts: chunked(['7\r\ntick 0\n\r\n0\r\n', ...padding('X-Trailer: ', 256 << 20)]),
      status: 431, says: /trailer are larger than 16384 bytes/ },
    { name: 'a chunk\'s line of 1 MB', parts: chunked([...padding('7;', 1 << 20, 'x=y;')]),
      status: 431, says: /a chunk's line/ },
    { name: 'chunk extensions of 1 KB a chunk, 1 MB in all',
      parts: chunked(Array.from({ length: 1024 }, () => `1;${'x'.repeat(1024)}\r\n\n\r\n`)),
      status: 431, says: /extensions/ },
  ];
  for (const c of parts) {
    await t.test(c.name, async () => {
      const r = await rawExchange(server.port, c.parts);
      assert.equal(r.status, c.status, r.text);
      assert.match(r.text, c.says);
    });
  }
  await t.test('a chunked script within the bounds runs', async () => {
    const r = await postScript(server.url, 'tick 0\n');
    assert.equal(r.status, 200);
  });
});

test('a picture asked for at a scale is bounded: 16 pixels a unit and 16 M pixels', async (t) => {
  const layout = await (await fetch(new URL('/api/layout', server.url))).json();
  assert.ok(layout.largest_scale < 16, 'every gauge in rows is bounded by its pixels');
  const cases = [
    { target: '/api/frame.png?scale=0.5', status: 200 },
    { target: `/api/frame.png?scale=${layout.largest_scale}`, status: 200 },
    { target: `/api/frame.png?scale=${layout.largest_scale * 1.01}`, status: 400,
      says: /^\/api\/frame.png: scale [\d.]+ would draw the window \d+x\d+ pixels; it is drawn at most at [\d.]+ \(16 pixels a unit, 16777216 pixels in all\)\n$/ },
    { target: '/api/frame.png?scale=1e300', status: 400, says: /would draw the window/ },
    { target: '/api/frame.png?scale=-1', status: 400, says: /a scale is a number of pixels a panel unit above 0, not '-1'/ },
    { target: '/api/frame.png?scale=nan', status: 400, says: /above 0, not 'nan'/ },
    { target: '/api/frame.png?zoom=2', status: 400, says: /^\/api\/frame.png takes scale: not 'zoom'\n$/ },
    { target: '/api/overlay.png?scale=0.5&label=24', status: 200 },
    { target: '/api/overlay.png?scale=99', status: 400, says: /would draw the window/ },
    { target: '/api/overlay.png?label=1000', status: 400, says: /label takes a height in pixels from 4 to 96, not '1000'/ },
  ];
  for (const c of cases) {
    await t.test(c.target, async () => {
      const response = await fetch(new URL(c.target, server.url));
      const body = Buffer.from(await response.arrayBuffer());
      assert.equal(response.status, c.status, body.toString());
      if (c.says) assert.match(body.toString(), c.says);
    });
  }
  await t.test('the push channel draws a scale past the bound at the largest', async () => {
    const w = await watch(server.port, '/api/push?scale=1e300');
    try {
      const first = await w.picture(0);
      assert.equal(first.scale, layout.largest_scale);
      assert.ok(first.width * first.height <= 16 << 20);
    } finally {
      w.close();
    }
  });
});

test('a request that is not well-formed HTTP answers 400 before the connection closes', async (t) => {
  const cases = [
    { name: 'not a request line', bytes: 'GARBAGE\r\n\r\n' },
    { name: 'an unknown version', bytes: `GET /api/state HTTP/9.9\r\nHost: ${own()}\r\n\r\n` },
    { name: 'a header without a colon', bytes: `GET /api/state HTTP/1.1\r\nHost: ${own()}\r\nNo colon here\r\n\r\n` },
    { name: 'two Host headers', bytes: `GET /api/state HTTP/1.1\r\nHost: ${own()}\r\nHost: ${own()}\r\n\r\n` },
    { name: 'two Origin headers',
      bytes: `POST /api/script HTTP/1.1\r\nHost: ${own()}\r\nOrigin: http://${own()}\r\nOrigin: http://attacker.example\r\nContent-Length: 7\r\n\r\ntick 0\n` },
    { name: 'a Transfer-Encoding not ending in chunked',
      bytes: `POST /api/script HTTP/1.1\r\nHost: ${own()}\r\nTransfer-Encoding: gzip\r\n\r\ntick 0\n` },
    { name: 'chunked, then another coding',
      bytes: `POST /api/script HTTP/1.1\r\nHost: ${own()}\r\nTransfer-Encoding: chunked, gzip\r\n\r\n7\r\ntick 0\n\r\n0\r\n\r\n` },
    { name: 'a Content-Length and a Transfer-Encoding',
      bytes: `POST /api/script HTTP/1.1\r\nHost: ${own()}\r\nContent-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n7\r\ntick 0\n\r\n0\r\n\r\n` },
    { name: 'a chunk size that is not a number',
      bytes: `POST /api/script HTTP/1.1\r\nHost: ${own()}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\ntick 0\n\r\n0\r\n\r\n` },
  ];
  const before = await state(server.url);
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await rawExchange(server.port, [c.bytes]);
      assert.equal(r.status, 400, r.text);
    });
  }
  assert.deepEqual(await state(server.url), before, 'nothing ran');
});

test('what a script may cost is bounded, whatever its letter case', async (t) => {
  const before = await state(server.url);
  const cases = [
    { name: 'too many lines', lines: 'tick 1\n'.repeat(10001), status: 400,
      says: /^script: has 10001 lines; a script may hold 10000\n$/ },
    { name: 'too many ticks', lines: 'tick 60000\ntick 60000\n', status: 400,
      says: /^script:2: the script asks for more than 100000 ticks in all\n$/ },
    { name: 'too many ticks in capitals', lines: 'TICK 10000000\n'.repeat(5), status: 400,
      says: /^script:1: the script asks for more than 100000 ticks in all\n$/ },
    { name: 'too many ticks in any case', lines: 'Tick 60000\ntIcK 60000\n', status: 400,
      says: /^script:2: the script asks for more than 100000 ticks in all\n$/ },
    { name: 'more gauges placed than a panel holds', status: 413,
      lines: Array.from({ length: 300 }, (_, i) => `place Airspeed as a${i}`).join('\n'),
      says: /^script:233: the panel holds 256 gauges; place lines fill it to 256 at most\n$/ },
    { name: 'more gauges shown than an answer holds', lines: 'SHOW\n'.repeat(500), status: 413,
      says: /^script:84: the script's show lines show more than 2000 gauges in all\n$/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await request({ method: 'POST', target: '/api/script', headers: { Host: own() }, body: c.lines });
      assert.equal(r.status, c.status, r.text);
      assert.match(r.text, c.says);
      assert.deepEqual(await state(server.url), before, 'none of the lines ran');
    });
  }
});

test('what the clock, a scenario to play and the windows take is bounded, and a refusal changes nothing', async (t) => {
  const before = await state(server.url);
  const post = (target, body) => request({ method: 'POST', target, headers: { Host: own() }, body });
  const cases = [
    { name: 'a speed too fast', target: '/api/clock', body: 'speed 17', status: 400, says: /^speed takes a number from 1\/16 to 16, not '17'\n$/ },
    { name: 'a speed of nothing', target: '/api/clock', body: 'speed 0', status: 400, says: /^speed takes a number/ },
    { name: 'a speed without its number', target: '/api/clock', body: 'speed', status: 400, says: /^the clock takes pause, run, step \[N\], seek N, speed X or stop\n$/ },
    { name: 'a seek with no scenario playing', target: '/api/clock', body: 'seek 5', status: 409, says: /^no scenario is playing/ },
    { name: 'a seek before the start', target: '/api/clock', body: 'seek -1', status: 400, says: /^seek takes an update of the scenario from 0 to 1000000, not '-1'\n$/ },
    { name: 'a scenario of too many updates', target: '/api/scenario', body: 'TICK 600000\ntick 600000\n', status: 400,
      says: /^scenario:2: the script asks for more than 1000000 ticks in all\n$/ },
    { name: 'a scenario of too many lines', target: '/api/scenario', body: 'tick\n'.repeat(10001), status: 400,
      says: /^scenario: has 10001 lines; a script may hold 10000\n$/ },
    { name: 'a scenario with a bad line', target: '/api/scenario', body: 'tick 5\nset 61 high\n', status: 400,
      says: /^scenario:2: token 61: 'high' is not a number\n$/ },
    { name: 'no window', target: '/api/windows', body: '', status: 400, says: /^POST the numbers of the windows to show/ },
    { name: 'a window that is no number', target: '/api/windows', body: 'main', status: 400,
      says: /^a window number runs from 0 to 9999, not 'main'\n$/ },
    { name: 'a window beyond the numbers', target: '/api/windows', body: '0 10000', status: 400, says: /^a window number runs/ },
    { name: 'a window the panel has not', target: '/api/windows', body: '3', status: 400,
      says: /^the panel file has no window 3; its windows are 0\n$/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await post(c.target, c.body);
      assert.equal(r.status, c.status, r.text);
      assert.match(r.text, c.says);
      assert.deepEqual(await state(server.url), before, 'nothing ran');
      const clock = await postClock(server.url, 'pause');
      assert.deepEqual([clock.speed, clock.scenario], [1, null]);
    });
  }
  const reload = await request({ target: '/api/reload', headers: { Host: own() } });
  assert.deepEqual([reload.status, reload.text], [405, 'POST to /api/reload\n']);
});

test('a bad scenario line answers as run does, and runs none of the lines', async (t) => {
  const cases = [
    { name: 'unknown command', lines: 'set 390 2000\ntick 5\njump 3\n' },
    { name: 'bad number', lines: 'set 390 2000\ntick five\n' },
    { name: 'unknown gauge clicked', lines: 'set 390 2000\ntick 2\nclick Nowhere 1 1\n' },
    { name: 'unclosed quote', lines: 'model on\nshow "Tachometer 1\n' },
    { name: 'a line longer than run reads', lines: `set 390 2000\ntick 1 # ${'x'.repeat(4096)}\n` },
    { name: 'a gauge clicked after the line that removes it', lines: 'Remove Airspeed\nclick Airspeed 10 10\n' },
    { name: 'a gauge placed twice', lines: 'place Airspeed as second\nPLACE Altimeter AS second\n' },
  ];
  const before = await state(server.url);
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await postScript(server.url, c.lines);
      assert.equal(r.status, 400);
      // run names its file; a file called "script" gives the server's message
      // word for word, when it places what the server's window holds.
      const placed = before.gauges.map((g) => `place "${g.name}"\n`).join('');
      fs.writeFileSync(path.join(scratch, 'script'), placed + c.lines);
      const run = gaugepanelRun(['run', 'script'], { cwd: scratch });
      assert.equal(run.status, 2);
      const shifted = r.text.replace(/^script:(\d+):/, (_, n) => `script:${Number(n) + before.gauges.length}:`);
      assert.equal(`gaugepanel: ${shifted}`, run.stderr);
      assert.deepEqual(await state(server.url), before, 'the panel is as it was');
    });
  }
});

test('serve and run take the same lines in any letter case, with the same results', async (t) => {
  const cases = [
    { name: 'Show, capitalised', lines: 'Show Airspeed\n' },
    { name: 'every command in capitals',
      lines: 'SET 61 150\nFAIL 6\nREPAIR 6\nMODEL ON\nTICK 3\nCLICK Airspeed 10 10\nSHOW Airspeed\nMODEL OFF\nSHOW\n' },
    { name: 'Place and Remove', lines: 'PLACE Airspeed AS second\nTick 2\nShow second\nREMOVE second\nshow\n' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const fresh = await startServe(['--paused', '--panel', tiny]);
      try {
        const r = await postScript(fresh.url, c.lines);
        assert.equal(r.status, 200, r.text);
        const run = gaugepanelRun(['run', '-'], { input: `place Airspeed\n${c.lines}` });
        assert.equal(run.status, 0, run.stderr);
        assert.equal(r.text, run.stdout);
      } finally {
        await fresh.stop();
      }
    });
  }
  await t.test('REMOVE in capitals changes the layout the page is sent', async () => {
    const fresh = await startServe(['--paused', '--panel', tiny]);
    const w = await watch(fresh.port);
    try {
      const greeting = await w.picture(0);
      assert.equal((await postScript(fresh.url, 'REMOVE Airspeed\n')).status, 200);
      const text = await w.textAfter(greeting.update);
      assert.equal(text.layout, true);
      const layout = await (await fetch(new URL('/api/layout', fresh.url))).json();
      assert.deepEqual(layout.gauges, []);
    } finally {
      w.close();
      await fresh.stop();
    }
  });
});

test('a refused script costs its own lines: the panel is not rebuilt', async () => {
  const fresh = await startServe(['--paused', '--panel', tiny]);
  const w = await watch(fresh.port);
  try {
    await w.picture(0);
    for (let i = 0; i < 20; i += 1) await postClock(fresh.url, 'step 100000');
    const { tick } = await state(fresh.url);
    const r = await postScript(fresh.url, 'set 61 120\ntick 10\nclick Nowhere 1 1\n');
    assert.equal(r.status, 400, r.text);
    // A rebuilt panel (the session replayed from its start) would be sent as a
    // new layout, its update counted twice.
    const before = w.messages.filter((m) => m.text).at(-1);
    await postClock(fresh.url, 'step 1');
    const next = await w.textAfter(before.update);
    assert.deepEqual([next.update, next.layout, next.tick], [before.update + 1, false, tick + 1]);
  } finally {
    w.close();
    await fresh.stop();
  }
});

test('the recording stays one that run reads', async (t) => {
  await t.test('consecutive sets of a token are kept as the last', async () => {
    const fresh = await startServe(['--paused', '--panel', tiny]);
    try {
      for (let v = 1; v <= 50; v += 1) assert.equal((await postScript(fresh.url, `set 61 ${v}\n`)).status, 200);
      await postScript(fresh.url, 'SET 61 51\nset 0x3d 52\ntick 1\nset 61 53\nset 74 1\nset 61 54\n');
      const recording = await (await fetch(new URL('/api/recording?for=render', fresh.url))).text();
      const lines = recording.split('\n').filter((l) => l && !l.startsWith('#'));
      assert.deepEqual(lines, ['set 0x3d 52', 'tick 1', 'set 61 53', 'set 74 1', 'set 61 54', 'show']);
    } finally {
      await fresh.stop();
    }
  });
  await t.test('the clock\'s ticks as tick lines within the 10000000 a line takes', async () => {
    const fresh = await startServe(['--paused', '--panel', tiny]);
    try {
      for (let i = 0; i < 101; i += 1) await postClock(fresh.url, 'step 100000');
      const file = path.join(scratch, 'ticks.scenario');
      fs.writeFileSync(file, await (await fetch(new URL('/api/recording', fresh.url))).text());
      const ticks = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith('tick'));
      assert.deepEqual(ticks, ['tick 10000000', 'tick 100000']);
      const run = gaugepanelRun(['run', file]);
      assert.equal(run.status, 0, run.stderr);
      assert.equal(JSON.parse(run.stdout.trim()).tick, 10100000);
    } finally {
      await fresh.stop();
    }
  });
  await t.test('a session past 16 MB of lines refuses more, and what it saved runs', async () => {
    const fresh = await startServe(['--paused', '--panel', tiny]);
    try {
      // Sets of two tokens by turns, 100 bytes a line: nothing to keep as one.
      const script = Array.from({ length: 10000 }, (_, i) => `set ${i % 2 ? 61 : 74} ${i} #`.padEnd(99, '.')).join('\n') + '\n';
      let r;
      let posted = 0;
      do {
        r = await postScript(fresh.url, script);
        if (r.status === 200) posted += 1;
      } while (r.status === 200 && posted < 20);
      assert.equal(posted, 16, 'the scripts taken');
      assert.equal(r.status, 413);
      assert.match(r.text, /^script: the session's recording would grow past 16 MB, the most gaugepanel run reads/);
      const file = path.join(scratch, 'full.scenario');
      fs.writeFileSync(file, await (await fetch(new URL('/api/recording', fresh.url))).text());
      const run = gaugepanelRun(['run', file], { maxBuffer: 1 << 24 });
      assert.equal(run.status, 0, run.stderr);
      assert.equal(JSON.stringify(JSON.parse(run.stdout.trim())), JSON.stringify(await state(fresh.url)));
    } finally {
      await fresh.stop();
    }
  });
});

test('files are served from the program only', async (t) => {
  for (const target of ['/../../etc/passwd', '/page.js/../../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/index.html', '/api']) {
    await t.test(target, async () => {
      const r = await request({ target, headers: { Host: own() } });
      assert.equal(r.status, 404);
    });
  }
});

test('connections that say nothing cannot keep the page from loading', async () => {
  const fresh = await startServe(['--paused', '--panel', tiny]);
  const open = [];
  try {
    // More than every slot, all open before the page asks.
    for (let i = 0; i < 300; i += 1) open.push(await idle(fresh.port));
    const page = await request({ target: '/', headers: { Host: own(fresh.port) }, port: fresh.port });
    assert.equal(page.status, 200);
    const w = await watch(fresh.port);
    await w.picture(0);
    w.close();
    // The server dropped those that waited longest to make room.
    await Promise.all(open.slice(0, 200).map((c) => c.closed));
  } finally {
    for (const c of open) c.socket.destroy();
    await fresh.stop();
  }
});

test('a client that sends no headers within the header timeout is dropped, and a watcher is not', async () => {
  // A timeout made short for the test (a few seconds otherwise).
  const fresh = await startServe(['--panel', tiny], { GAUGEPANEL_HEADER_TIMEOUT_MS: '1000' });
  try {
    const w = await watch(fresh.port);
    await w.picture(0);
    const silent = await idle(fresh.port);
    const halfway = await idle(fresh.port);
    halfway.socket.write(`GET /api/state HTTP/1.1\r\nHost: ${own(fresh.port)}\r\n`);
    let said = '';
    silent.socket.on('data', (d) => { said += d; });
    await Promise.all([silent.closed, halfway.closed]);
    assert.equal(said, '', 'dropped without an answer');
    // The watcher, past its headers, still gets the clock's updates.
    const last = w.messages.filter((m) => m.text).at(-1);
    await w.textAfter(last.update);
    // An answer that keeps its connection open says how long the next
    // request's headers are waited for, so that a client lets it go first.
    const answer = await fetch(new URL('/api/state', fresh.url));
    await answer.text();
    assert.equal(answer.headers.get('keep-alive'), 'timeout=1');
  } finally {
    await fresh.stop();
  }
});

test('when every slot holds a watcher, a new connection is refused until one goes', async (t) => {
  for (const { slots, args } of [{ slots: 128, args: [] }, { slots: 6, args: ['--connections', '6'] }]) {
    await t.test(`${slots} connections${args.length ? ` (${args.join(' ')})` : ', the default'}`, async () => {
      const fresh = await startServe(['--paused', '--panel', tiny, '--scale', '0.2', ...args]);
      const watchers = [];
      try {
        for (let i = 0; i < slots; i += 1) watchers.push(await watch(fresh.port));
        await assert.rejects(request({ headers: { Host: own(fresh.port) }, port: fresh.port }),
          `the connection past ${slots} is closed`);
        watchers.pop().close();
        // The server takes new ones again once it has seen one go.
        for (;;) {
          const r = await request({ headers: { Host: own(fresh.port) }, port: fresh.port }).catch(() => null);
          if (r) {
            assert.equal(r.status, 200);
            break;
          }
        }
      } finally {
        for (const w of watchers) w.close();
        await fresh.stop();
      }
    });
  }
});

test('a watcher that stops reading holds nobody up', async () => {
  const running = await startServe();
  try {
    // A push connection that takes its handshake and then reads nothing more.
    const { socket } = await idle(running.port);
    socket.write(`GET /api/push HTTP/1.1\r\nHost: 127.0.0.1:${running.port}\r\nConnection: Upgrade\r\n` +
      'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
    await new Promise((resolve) => socket.once('data', resolve));
    socket.pause();
    // Frames pile up on its side; the clock and the other clients go on.
    const start = (await state(running.url)).tick;
    const other = await watch(running.port);
    await other.picture(0);
    for (;;) {
      const last = other.messages.filter((m) => m.text).at(-1);
      if (last.tick >= start + 54) break;
      await other.textAfter(last.update);
    }
    other.close();
    const frame = await fetch(new URL('/api/frame.png', running.url));
    assert.equal(frame.status, 200);
    assert.equal((await postScript(running.url, 'set 390 2000\n')).status, 200);
    socket.destroy();
  } finally {
    await running.stop();
  }
});

test('Ctrl-C ends it with status 0', async () => {
  const other = await startServe();
  assert.deepEqual(await other.stop(), { code: 0, signal: null });
});
