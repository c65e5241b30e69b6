// Scenarios: the session saved as a scenario file (which loads back here, in
// serve --script, run and render --script), a scenario opened from a file and
// played in time on the timeline (play, pause, step, seek, speed), and lines
// typed in, run on the live panel at once.
import { page, byId, showStatus, post, postLines } from './state.js';
import { onLayout } from './layout.js';
import { clock } from './controls.js';

byId('save').addEventListener('click', async () => {
  const response = await fetch('/api/recording');
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = 'session.scenario';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

// ---------------------------------------------------------------------------
// The timeline

const seek = byId('seek');
let seeking = false;  // the designer holds the timeline's handle

export function showScenario(scenario) {
  page.scenario = scenario;
  byId('timeline').hidden = !scenario;
  if (!scenario) return;
  seek.max = scenario.total;
  if (!seeking) seek.value = scenario.position;
  byId('position').textContent = `${scenario.position} / ${scenario.total}${scenario.ended ? ' · ended' : ''}`;
  if (scenario.error) showStatus(scenario.error);
}
export function showSpeed(speed) {
  if (document.activeElement !== byId('speed')) byId('speed').value = String(speed);
}

byId('open').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (!file) return;
  const result = await post('/api/scenario', await file.text());
  if (result.ok) {
    byId('scenario-name').textContent = file.name;
    showScenario(JSON.parse(result.text).scenario);
  }
});
byId('play').addEventListener('click', () => clock('run'));
byId('hold').addEventListener('click', () => clock('pause'));
byId('step-scenario').addEventListener('click', () => clock('step 1'));
byId('to-end').addEventListener('click', () => clock(`seek ${seek.max}`));
byId('close').addEventListener('click', async () => {
  if ((await clock('stop')).ok) showScenario(null);
});
byId('speed').addEventListener('change', () => clock(`speed ${byId('speed').value}`));
seek.addEventListener('pointerdown', () => { seeking = true; });
window.addEventListener('pointerup', () => { seeking = false; });
seek.addEventListener('input', () => { byId('position').textContent = `${seek.value} / ${seek.max}`; });
seek.addEventListener('change', () => clock(`seek ${seek.value}`));

onLayout((layout) => {
  showScenario(layout.scenario);
  showSpeed(layout.speed);
});

// ---------------------------------------------------------------------------
// Lines typed in

async function runLines(text) {
  const result = await postLines(text);
  byId('script-output').textContent = result.text;
  if (result.ok && !result.text.trim())
    showStatus('the lines ran; they show nothing (a show line prints the state)');
  return result;
}
byId('run-script').addEventListener('click', () => runLines(byId('script').value));
byId('script').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    runLines(byId('script').value);
  }
});
