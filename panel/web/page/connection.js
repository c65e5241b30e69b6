// The push channel: a JSON text per update, then that update's picture when it
// changed: the patches of what changed since the last one, or the whole frame.
import { page, showStatus } from './state.js';
import { showPicture, asker } from './canvas.js';
import { showClock, logEvents } from './controls.js';
import { loadLayout } from './layout.js';

export function connect() {
  const socket = new WebSocket(`ws://${location.host}/api/push${asker.query()}`);
  asker.opened(socket);
  socket.binaryType = 'blob';
  socket.addEventListener('message', (m) => {
    if (typeof m.data !== 'string') { showPicture(m.data); return; }
    const u = JSON.parse(m.data);
    page.update = u.update;
    showClock(u.tick, u.paused, u.model, u.update);
    logEvents(u.events);
    if (u.layout) loadLayout();
    window.dispatchEvent(new CustomEvent('panel-update', { detail: u }));
  });
  socket.addEventListener('close', () => {
    showStatus('the connection to the panel closed; reconnecting…');
    setTimeout(connect, 1000);
  });
  socket.addEventListener('open', () => showStatus(''));
}
