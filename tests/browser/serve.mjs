// Starting `gaugepanel serve` for a test and reaching it: the command under
// test is $GAUGEPANEL, the source tree $ZAVRAN_SOURCE_DIR (set by CTest).
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import path from 'node:path';
import net from 'node:net';
import zlib from 'node:zlib';

export const gaugepanel = process.env.GAUGEPANEL;
export const sourceDir = process.env.ZAVRAN_SOURCE_DIR;
export const outputDir = process.env.ZAVRAN_OUTPUT_DIR || '.';
if (!gaugepanel || !sourceDir) throw new Error('run through ctest: GAUGEPANEL and ZAVRAN_SOURCE_DIR are not set');
export const example = (name) => path.join(sourceDir, 'examples', name);

export const fixture = (name) => path.join(process.env.ZAVRAN_FIXTURE_DIR, name);

// Starts the server on a free port (or on port, as serve started again takes
// the port it had) and resolves once it has printed its URL; env adds to the
// environment it runs in.
export function startServe(args = [], env = {}, { port = 0 } = {}) {
  const child = spawn(gaugepanel, ['serve', '--port', String(port), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const lines = createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`serve ended with status ${code}: ${errors}`)));
    lines.on('line', (line) => {
      const found = /serving the panel at (http:\/\/\S+)/.exec(line);
      if (!found) return;
      const url = new URL(found[1]);
      const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
      resolve({
        url: url.href,
        port: Number(url.port),
        errors: () => errors,
        // SIGINT, as Ctrl-C sends it; resolves with the exit status.
        async stop() {
          if (child.exitCode === null) child.kill('SIGINT');
          return exited;
        },
      });
    });
  });
}

// `gaugepanel ARGS...` run to its end: status, standard output and error.
export function gaugepanelRun(args, options = {}) {
  try {
    const stdout = execFileSync(gaugepanel, args, { encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'], ...options });
    return { status: 0, stdout, stderr: '' };
  } catch (e) {
    return { status: e.status, stdout: e.stdout, stderr: e.stderr };
  }
}

// A script's answer, and the update it made (0 when it was refused).
export async function postScript(base, lines) {
  const response = await fetch(new URL('/api/script', base), { method: 'POST', body: lines });
  return { status: response.status, text: await response.text(), update: Number(response.headers.get('X-Panel-Update')) };
}

export async function postClock(base, command) {
  const response = await fetch(new URL('/api/clock', base), { method: 'POST', body: command });
  if (!response.ok) throw new Error(`clock ${command}: ${await response.text()}`);
  return response.json();
}

export async function layout(base) {
  const response = await fetch(new URL('/api/layout', base));
  return response.json();
}

export async function state(base) {
  const response = await fetch(new URL('/api/state', base));
  return response.json();
}

export function gaugeOf(shown, alias) {
  const g = shown.gauges.find((x) => x.alias === alias);
  if (!g) throw new Error(`no gauge ${alias} in the state`);
  return g;
}

// A push channel watcher over a plain socket, as a script would read it: the
// messages in order, each split into its header and PNGs; text says that it
// holds an update's fields, picture that it holds a picture.
// It answers the server's pings and its closing frame, as a browser does,
// sends texts of its own, and keeps the code and reason of the closing frame.
export function watch(port, target = '/api/push') {
  const socket = net.connect(port, '127.0.0.1');
  const messages = [];
  const waiting = [];
  let buffer = Buffer.alloc(0), upgraded = false, parts = [], opcode = 0, closed = false, closing = null;
  const wake = () => { for (const w of waiting.splice(0)) w(); };
  const take = (message) => {
    messages.push(message);
    wake();
  };
  // A frame from the client: masked, here with a mask of zeros.
  const frameOf = (code, payload) => {
    const length = payload.length < 126 ? [0x80 | payload.length] : [0x80 | 126, payload.length >> 8, payload.length & 0xff];
    return Buffer.concat([Buffer.from([0x80 | code, ...length, 0, 0, 0, 0]), payload]);
  };
  const pong = (payload) => socket.write(frameOf(0xa, payload));
  socket.on('close', () => { closed = true; wake(); });
  const whenUpgraded = new Promise((resolve, reject) => {
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString();
        buffer = buffer.subarray(end + 4);
        if (!head.startsWith('HTTP/1.1 101')) return reject(new Error(`no upgrade: ${head.split('\r\n')[0]}`));
        upgraded = true;
        resolve();
      }
      // Frames from the server are not masked.
      for (;;) {
        if (buffer.length < 2) return;
        let length = buffer[1] & 0x7f, at = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); at = 4; }
        if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); at = 10; }
        if (buffer.length < at + length) return;
        const fin = buffer[0] & 0x80, code = buffer[0] & 0x0f;
        const payload = buffer.subarray(at, at + length);
        buffer = buffer.subarray(at + length);
        if (code === 9 && !socket.destroyed) pong(payload);
        if (code === 8 && payload.length >= 2) closing = { code: payload.readUInt16BE(0), reason: payload.subarray(2).toString() };
        // A closing frame is answered with one, as a browser answers it.
        if (code === 8 && !socket.destroyed) socket.end(frameOf(0x8, payload.subarray(0, 2)));
        if (code >= 8) continue;  // close, ping, pong
        if (code !== 0) opcode = code;
        parts.push(payload);
        if (!fin) continue;
        const data = Buffer.concat(parts);
        parts = [];
        // One binary message an update: its header holds the update's fields
        // (text), its picture's (picture), or both.
        if (opcode !== 2) throw new Error(`the push channel sent a message of opcode ${opcode}`);
        const headerLength = data.readUInt32BE(0);
        const header = JSON.parse(data.subarray(4, 4 + headerLength).toString());
        let from = 4 + headerLength;
        const pngs = (header.patches || []).map((p) => data.subarray(from, (from += p.size)));
        if (from !== data.length) throw new Error(`a message of ${data.length} bytes whose header lists ${from}`);
        take({ text: 'tick' in header, picture: 'patches' in header, bytes: data.length, ...header, pngs });
      }
    });
  });
  socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
    'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  // Resolves with the first message that matches, once it has come.
  const first = async (matches, what) => {
    for (;;) {
      const found = messages.find(matches);
      if (found) return found;
      if (closed) throw new Error(`the push channel closed before ${what}`);
      await new Promise((r) => { waiting.push(r); });
    }
  };
  return whenUpgraded.then(() => ({
    messages,
    pictures: () => messages.filter((m) => m.picture),
    // The first picture of the update, or a later one.
    picture: (update) => first((m) => m.picture && m.update >= update, `a picture of update ${update}`),
    // The picture after the first n, once it has come.
    pictureAt: async (n) => {
      await first(() => messages.filter((m) => m.picture).length > n, `a picture after ${n}`);
      return messages.filter((m) => m.picture)[n];
    },
    // The first text of an update after this one.
    textAfter: (update) => first((m) => m.text && m.update > update, `an update after ${update}`),
    // The bytes of the pictures received after the first skip ones.
    pictureBytes: (skip = 0) => messages.filter((m) => m.picture).slice(skip)
      .reduce((sum, m) => sum + m.bytes, 0),
    // A text message to the server.
    send(text) { socket.write(frameOf(0x1, Buffer.from(text))); },
    // Resolves once the server has closed the channel, with its closing frame's code and reason.
    async closed() {
      while (!closed) await new Promise((r) => { waiting.push(r); });
      return closing;
    },
    // Stops reading, as a watcher that cannot keep up; and reads again.
    pause() { socket.pause(); },
    resume() { socket.resume(); },
    close() { socket.destroy(); },
  }));
}

// Bytes written to the server as they are, and what it answers: resolves
// with the status and the text of the first answer once the server has
// closed the connection (or reset it after answering).
export function rawExchange(port, chunks) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let received = Buffer.alloc(0);
    const done = () => {
      const text = received.toString('latin1');
      const status = /^HTTP\/1\.1 (\d{3})/.exec(text);
      const body = text.indexOf('\r\n\r\n');
      resolve({ status: status ? Number(status[1]) : null, text: body < 0 ? '' : text.slice(body + 4) });
    };
    socket.on('data', (d) => { received = Buffer.concat([received, d]); });
    socket.on('close', done);
    // A reset after the answer, from a server that stopped reading: the answer stands.
    socket.on('error', (e) => { if (received.length === 0 && e.code !== 'ECONNRESET' && e.code !== 'EPIPE') reject(e); });
    socket.on('connect', async () => {
      for (const chunk of chunks) {
        if (socket.destroyed || received.length > 0) break;
        if (!socket.write(chunk)) await new Promise((r) => { socket.once('drain', r); socket.once('close', r); });
      }
    });
  });
}

// A connection that opens and says nothing, as a slow client would; resolves
// once it is open, with a promise of its closing by the server.
export function idle(port) {
  return new Promise((resolve, reject) => {
    let open = false;
    const socket = net.connect(port, '127.0.0.1', () => {
      open = true;
      resolve({ socket, closed });
    });
    const closed = new Promise((done) => socket.on('close', done));
    socket.on('error', (e) => { if (!open) reject(e); });
  });
}

// The pixels of a PNG as the server writes them (8-bit RGB, or RGBA for a
// patch, rows unfiltered): { width, height, channels, pixels }.
export function decodePng(bytes) {
  let at = 8, width = 0, height = 0, type = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const kind = bytes.subarray(at + 4, at + 8).toString();
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') { width = body.readUInt32BE(0); height = body.readUInt32BE(4); type = body[9]; }
    if (kind === 'IDAT') data.push(body);
    at += 12 + length;
  }
  if (type !== 2 && type !== 6) throw new Error(`a PNG of colour type ${type}, not RGB or RGBA`);
  const channels = type === 2 ? 3 : 4;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; y += 1) {
    const row = raw.subarray(y * (width * channels + 1), (y + 1) * (width * channels + 1));
    if (row[0] !== 0) throw new Error(`row ${y} is filtered (${row[0]})`);
    row.copy(pixels, y * width * channels, 1);
  }
  return { width, height, channels, pixels };
}

// A frame's pixels (decodePng's form, RGB) drawn over by a message's picture:
// the whole frame, or its patches, each replacing the pixels it holds opaque
// and leaving those it holds see-through (a patch's pixels are one or the
// other, all four bytes 0 where see-through).
export function drawPicture(frame, picture) {
  const out = picture.whole ? { width: picture.width, height: picture.height, channels: 3,
    pixels: Buffer.alloc(picture.width * picture.height * 3) } : frame;
  picture.patches.forEach((p, i) => {
    const part = decodePng(picture.pngs[i]);
    if (part.width !== p.width || part.height !== p.height) throw new Error('a patch not the size its header says');
    for (let y = 0; y < p.height; y += 1) {
      const row = y * p.width * part.channels, to = ((p.y + y) * out.width + p.x) * 3;
      if (part.channels === 3) {
        part.pixels.copy(out.pixels, to, row, row + p.width * 3);
        continue;
      }
      for (let x = 0; x < p.width; x += 1) {
        const from = row + x * 4, alpha = part.pixels[from + 3];
        if (alpha === 255) {
          out.pixels[to + x * 3] = part.pixels[from];
          out.pixels[to + x * 3 + 1] = part.pixels[from + 1];
          out.pixels[to + x * 3 + 2] = part.pixels[from + 2];
        } else if (alpha !== 0 || part.pixels.readUInt32BE(from) !== 0) {
          throw new Error(`a patch's pixel neither opaque nor wholly see-through (${part.pixels.readUInt32BE(from)})`);
        }
      }
    }
  });
  return out;
}
