// The files reloaded: serve reads the module and the panel file anew when they
// change, and on the Reload button. The line beside it says when they last
// loaded, or, while the latest change does not load, why, with its file and line.
import { page, byId, post } from './state.js';
import { onLayout } from './layout.js';

export function showReload(report) {
  page.reload = report;
  const line = byId('files');
  if (!report) {
    line.textContent = '';
    return;
  }
  const time = new Date(report.time).toLocaleTimeString();
  line.classList.toggle('error', !report.ok);
  line.textContent = report.ok
    ? `${report.what} reloaded at ${time}${report.message ? `: ${report.message}` : ''}`
    : `${report.what} did not load at ${time}, the panel runs on as it was: ${report.message}`;
}

onLayout((layout) => showReload(layout.reload));
byId('reload').addEventListener('click', () => post('/api/reload', ''));
