// Starting `gaugepanel serve` for a test and reaching it: the command under
// test is $GAUGEPANEL, the source tree $ZAVRAN_SOURCE_DIR (set by CTest).
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import path from 'node:path';

export const gaugepanel = process.env.GAUGEPANEL;
export const sourceDir = process.env.ZAVRAN_SOURCE_DIR;
export const outputDir = process.env.ZAVRAN_OUTPUT_DIR || '.';
if (!gaugepanel || !sourceDir) throw new Error('run through ctest: GAUGEPANEL and ZAVRAN_SOURCE_DIR are not set');
export const example = (name) => path.join(sourceDir, 'examples', name);

// Starts the server on a free port and resolves once it has printed its URL.
export function startServe(args = []) {
  const child = spawn(gaugepanel, ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const lines = createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`serve printed no URL in 10 s: ${errors}`)), 10000);
    child.on('exit', (code) => reject(new Error(`serve ended with status ${code}: ${errors}`)));
    lines.on('line', (line) => {
      const found = /serving the panel at (http:\/\/\S+)/.exec(line);
      if (!found) return;
      clearTimeout(timer);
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

export async function postScript(base, lines) {
  const response = await fetch(new URL('/api/script', base), { method: 'POST', body: lines });
  return { status: response.status, text: await response.text() };
}

export async function postClock(base, command) {
  const response = await fetch(new URL('/api/clock', base), { method: 'POST', body: command });
  if (!response.ok) throw new Error(`clock ${command}: ${await response.text()}`);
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
