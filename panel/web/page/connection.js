// The push channel: a JSON text per update, then that update's picture when it
// changed: the patches of what changed since the last one, or the whole frame.
// Every (re)connect reads the layout again before anything is drawn or clicked:
// the server may have been started again on another panel.
import { page, byId } from './state.js';
import { showPicture, asker } from './canvas.js';
import { followControls, logEvents } from './controls.js';
import { loadLayout, followLayout } from './layout.js';
import { showReload } from './reload.js';
import { showScenario, showSpeed } from './scenario.js';

// The layout is read first, so that the channel opens asking for the scale
// the page shows it at (one whole frame, not one at the window's own scale
// and another at the page's).
export async function connect() {
  page.layout = null;
  page.layoutId = '';
  try {
    await loadLayout();
  } catch (e) {
    byId('clock-state').textContent = 'the panel cannot be reached; trying again…';
    setTimeout(connect, 1000);
    return;
  }
  const socket = new WebSocket(`ws://${location.host}/api/push${asker.query()}`);
  asker.opened(socket);
  socket.binaryType = 'blob';
  socket.addEventListener('message', (m) => {
    if (typeof m.data !== 'string') { showPicture(m.data); return; }
    const u = JSON.parse(m.data);
    page.update = u.update;
    followLayout(u.layout_id);
    followControls(u);
    showScenario(u.scenario);
    showSpeed(u.speed);
    logEvents(u.events);
    if (u.reload) showReload(u.reload);
    window.dispatchEvent(new CustomEvent('panel-update', { detail: u }));
  });
  socket.addEventListener('close', () => {
    page.layout = null;
    byId('clock-state').textContent = 'the connection to the panel closed; reconnecting…';
    setTimeout(connect, 1000);
  });
}
