// Scenarios: the session saved as a scenario file (for run, or for render
// without the place lines), and lines loaded from a file or typed in, run on
// the live panel.
import { byId, showStatus, postLines } from './state.js';
import { loadLayout } from './layout.js';

async function save(kind) {
  const response = await fetch(`/api/recording?for=${kind}`);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = kind === 'render' ? 'session-render.scenario' : 'session.scenario';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
byId('save-run').addEventListener('click', () => save('run'));
byId('save-render').addEventListener('click', () => save('render'));

async function runLines(text) {
  const result = await postLines(text);
  byId('script-output').textContent = result.text;
  // The lines may have set variables or failures the controls show.
  if (result.ok) {
    showStatus('');
    await loadLayout();
  }
  return result;
}
byId('run-script').addEventListener('click', () => runLines(byId('script').value));
byId('load').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  if (file) await runLines(await file.text());
  e.target.value = '';
});
