// The push channel: one binary message an update, its fields and, when it
// changed the picture, the picture in the same message (the patches of what
// changed since the last one, or the whole frame); and the whole frame alone
// when the page asks for another scale. Every (re)connect reads the layout
// again before anything is drawn or clicked: the server may have been started
// again on another panel.
import { page, byId } from './state.js';
import { showPicture, asker } from './canvas.js';
import { followControls, logEvents } from './controls.js';
import { loadLayout, followLayout } from './layout.js';
import { showReload } from './reload.js';
import { showScenario, showSpeed } from './scenario.js';

// A message: the length of its JSON header (4 bytes, most significant first),
// the header, then the PNG of each patch the header lists, one after another.
function readMessage(bytes) {
  const length = new DataView(bytes, 0, 4).getUint32(0);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, 4, length)));
  let at = 4 + length;
  const pngs = (header.patches || []).map((p) => {
    const png = new Blob([new Uint8Array(bytes, at, p.size)], { type: 'image/png' });
    at += p.size;
    return png;
  });
  return { header, pngs };
}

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
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('message', (m) => {
    if (typeof m.data === 'string') return;  // the server sends none
    const { header: u, pngs } = readMessage(m.data);
    if ('tick' in u) {
      page.update = u.update;
      followLayout(u.layout_id);
      followControls(u);
      showScenario(u.scenario);
      showSpeed(u.speed);
      logEvents(u.events);
      if (u.reload) showReload(u.reload);
      window.dispatchEvent(new CustomEvent('panel-update', { detail: u }));
    }
    if (u.patches) showPicture(u, pngs, m.data.byteLength);
  });
  socket.addEventListener('close', () => {
    page.layout = null;
    byId('clock-state').textContent = 'the connection to the panel closed; reconnecting…';
    setTimeout(connect, 1000);
  });
}
