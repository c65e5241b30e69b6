// The window on the canvas: as large as the area allows, in device pixels,
// drawn from the pictures of the push channel (the whole frame, then the
// patches over it), with the designer's overlay over it when asked for. The
// picture is drawn only while the page holds the server's layout, so that what
// shows is where the mouse aims.
import { page, byId, showStatus, layoutReady } from './state.js';

export const canvas = byId('panel');
const context = canvas.getContext('2d');
// The window as the server last sent it: the whole frame with the patches since
// drawn over it, in window pixels.
let frame = null;
let frameUpdate = 0;  // the update whose picture the frame holds
let overlay = null;  // the designer's overlay while it is asked for, an ImageBitmap

export function fitCanvas() {
  if (!page.layout) return;
  const area = byId('panel-area');
  const { width, height } = page.layout;
  const room = { w: area.clientWidth - 16, h: area.clientHeight - 16 };
  page.scale = Math.max(0.05, Math.min(room.w / width, room.h / height));
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = `${Math.round(width * page.scale)}px`;
  canvas.style.height = `${Math.round(height * page.scale)}px`;
  canvas.width = Math.max(1, Math.round(width * page.scale * ratio));
  canvas.height = Math.max(1, Math.round(height * page.scale * ratio));
  paint();
}
// The area changes with the browser window, and with the header's lines.
new ResizeObserver(fitCanvas).observe(byId('panel-area'));

export function paint() {
  if (!frame || !layoutReady() || frame.width !== page.layout.width || frame.height !== page.layout.height) return;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(frame, 0, 0, canvas.width, canvas.height);
  if (overlay) context.drawImage(overlay, 0, 0, canvas.width, canvas.height);
  page.shownUpdate = frameUpdate;
}

// The overlay changes only with the placed gauges: it is fetched when it is
// switched on and when the layout changes.
export async function loadOverlay() {
  if (!byId('overlay').checked) {
    overlay = null;
  } else {
    const picture = await createImageBitmap(await (await fetch('/api/overlay.png')).blob());
    overlay = byId('overlay').checked ? picture : null;
  }
  paint();
  page.overlay = Boolean(overlay);
}
byId('overlay').addEventListener('change', loadOverlay);

// A picture message: the length of its JSON header (4 bytes, most significant
// first), the header, then each patch's PNG. Its PNGs are decoded together.
async function readPicture(blob) {
  const length = new DataView(await blob.slice(0, 4).arrayBuffer()).getUint32(0);
  const header = JSON.parse(await blob.slice(4, 4 + length).text());
  let at = 4 + length;
  const parts = header.patches.map((p) => {
    const part = blob.slice(at, at + p.size, 'image/png');
    at += p.size;
    return part;
  });
  return { header, pictures: await Promise.all(parts.map((part) => createImageBitmap(part))) };
}

// Pictures are drawn in order, each over the one before: a whole frame
// replaces the window, a patch the pixels of its rectangle.
let drawing = Promise.resolve();
export function showPicture(blob) {
  const read = readPicture(blob);
  read.catch(() => {});  // said below, in its turn
  drawing = drawing.then(async () => {
    const { header, pictures } = await read;
    if (header.whole || !frame || frame.width !== header.width || frame.height !== header.height) {
      if (!header.whole) throw new Error('patches came before a whole frame');
      frame = new OffscreenCanvas(header.width, header.height);
    }
    const c = frame.getContext('2d');
    header.patches.forEach((p, i) => {
      c.clearRect(p.x, p.y, p.width, p.height);
      c.drawImage(pictures[i], p.x, p.y);
      pictures[i].close();
    });
    frameUpdate = header.update;
    page.frames += 1;
    page.pictures[header.whole ? 'whole' : 'patches'] += 1;
    page.pictures[header.whole ? 'wholeBytes' : 'patchBytes'] += blob.size;
    paint();
  }).catch((e) => showStatus(`a picture could not be shown: ${e}`));
}
