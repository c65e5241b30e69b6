// The server's safety rules, through real HTTP requests to `gaugepanel serve`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServe, postScript, state, gaugeOf, gaugepanelRun } from './serve.mjs';

let server;
before(async () => { server = await startServe(['--paused']); });
after(async () => { await server.stop(); });

// One request with the headers as given (fetch would set Host and Origin itself).
function request({ method = 'GET', target = '/api/state', headers = {}, body = null }) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host: '127.0.0.1', port: server.port, method, path: target, headers, setHost: false, agent: false },
      (response) => {
        let text = '';
        response.on('data', (d) => { text += d; });
        response.on('end', () => resolve({ status: response.statusCode, text }));
      });
    r.on('upgrade', (response, socket) => { socket.destroy(); resolve({ status: response.statusCode, text: '' }); });
    r.on('error', reject);
    if (body !== null) r.write(body);
    r.end();
  });
}

const own = () => `127.0.0.1:${server.port}`;
const push = (headers) => request({
  target: '/api/push',
  headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', ...headers },
});

test('the Host header must name the server', async (t) => {
  const cases = [
    { name: 'its address and port', host: own(), status: 200 },
    { name: 'localhost with its port', host: `localhost:${server.port}`, status: 200 },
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
  await t.test('push, own origin', async () => {
    assert.equal((await push({ Host: own(), Origin: `http://${own()}` })).status, 101);
  });
  await t.test('push, another site', async () => {
    assert.equal((await push({ Host: own(), Origin: 'http://attacker.example' })).status, 403);
  });
  await t.test('push, wrong Host', async () => {
    assert.equal((await push({ Host: `attacker.example:${server.port}` })).status, 403);
  });
});

test('sizes are bounded', async (t) => {
  await t.test('a script body over 1 MB answers 413', async () => {
    const body = 'tick 0\n'.repeat(Math.ceil((1 << 20) / 7) + 10);
    const r = await request({ method: 'POST', target: '/api/script', headers: { Host: own() }, body });
    assert.equal(r.status, 413);
  });
  await t.test('headers over 16 KB answer 431', async () => {
    const r = await request({ headers: { Host: own(), 'X-Padding': 'a'.repeat(20000) } });
    assert.equal(r.status, 431);
  });
  await t.test('a script of too many lines answers 400 and runs none', async () => {
    const r = await request({ method: 'POST', target: '/api/script', headers: { Host: own() }, body: 'tick 1\n'.repeat(10001) });
    assert.equal(r.status, 400);
    assert.match(r.text, /^script: has 10001 lines; a script may hold 10000\n$/);
    assert.equal((await state(server.url)).tick, 0);
  });
  await t.test('a script asking for too many ticks answers 400', async () => {
    const r = await postScript(server.url, 'tick 60000\ntick 60000\n');
    assert.equal(r.status, 400);
    assert.match(r.text, /^script:2: the script asks for more than 100000 ticks in all\n$/);
  });
});

test('a bad scenario line answers 400 with run\'s message and runs none of the lines', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-safety-'));
  const cases = [
    { name: 'unknown command', lines: 'set 390 2000\ntick 5\njump 3\n' },
    { name: 'bad number', lines: 'set 390 2000\ntick five\n' },
    { name: 'unknown gauge clicked', lines: 'set 390 2000\ntick 2\nclick Nowhere 1 1\n' },
    { name: 'unclosed quote', lines: 'model on\nshow "Tachometer 1\n' },
  ];
  const before = await state(server.url);
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await postScript(server.url, c.lines);
      assert.equal(r.status, 400);
      // run names its file; a file called "script" gives the server's message word for word.
      fs.writeFileSync(path.join(dir, 'script'), c.lines);
      const run = gaugepanelRun(['run', 'script'], { cwd: dir });
      assert.equal(run.status, 2);
      assert.equal(`gaugepanel: ${r.text}`, run.stderr);
      assert.deepEqual(await state(server.url), before, 'the panel is as it was');
    });
  }
});

test('files are served from the program only', async (t) => {
  for (const target of ['/../../etc/passwd', '/page.js/../../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/index.html', '/api']) {
    await t.test(target, async () => {
      const r = await request({ target, headers: { Host: own() } });
      assert.equal(r.status, 404);
    });
  }
});

// A connection that opens and says nothing, as a slow client would.
function idle(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.on('error', reject);
  });
}

test('connections are bounded, and a full server takes new ones again once some close', async () => {
  const open = [];
  for (let i = 0; i < 128; i += 1) open.push(await idle(server.port));
  // Every slot is taken once the server has accepted them all; the next is closed unanswered.
  let refused = false;
  for (let tries = 0; tries < 50 && !refused; tries += 1) {
    refused = await request({ headers: { Host: own() } }).then(() => false, () => true);
    if (!refused) await new Promise((r) => setTimeout(r, 20));
  }
  assert.ok(refused, 'the 129th connection was refused');
  for (const socket of open) socket.destroy();
  let answered = false;
  for (let tries = 0; tries < 100 && !answered; tries += 1) {
    answered = await request({ headers: { Host: own() } }).then((r) => r.status === 200, () => false);
    if (!answered) await new Promise((r) => setTimeout(r, 20));
  }
  assert.ok(answered);
});

test('a watcher that stops reading holds nobody up', async () => {
  const running = await startServe();
  try {
    // A push connection that takes its handshake and then reads nothing more.
    const socket = await idle(running.port);
    socket.write(`GET /api/push HTTP/1.1\r\nHost: 127.0.0.1:${running.port}\r\nConnection: Upgrade\r\n` +
      'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
    await new Promise((resolve) => socket.once('data', resolve));
    socket.pause();
    // Frames pile up on its side; the clock and the other clients go on.
    const start = (await state(running.url)).tick;
    for (let tries = 0; ; tries += 1) {
      const now = (await state(running.url)).tick;
      if (now >= start + 54) break;
      assert.ok(tries < 200, `the clock stalled at ${now}`);
      await new Promise((r) => setTimeout(r, 50));
    }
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
