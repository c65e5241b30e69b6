// The window on the canvas, where the view (view.js: fit, 1:1, zoom, pan)
// puts it, drawn from the pictures of the push channel (the whole frame, then
// the patches over it), with the designer's overlay over it when asked for.
// The picture drawn at the scale shown is copied pixel for pixel; one of
// another scale (on its way, or past the largest the server draws) is
// stretched to the place until it comes. The picture is drawn only while the
// page holds the server's layout, and only a picture of that layout, so that
// what shows is where the mouse aims.
import { page, byId, showStatus, layoutReady } from './state.js';
import { View, ScaleAsker } from './view.js';

export const canvas = byId('panel');
const context = canvas.getContext('2d');
// The window as the server last sent it: the whole frame with the patches since
// drawn over it, in the picture's pixels.
let frame = null;
let frameUpdate = 0, frameScale = 0;  // the update whose picture the frame holds, and its scale
let overlay = null;  // the designer's overlay while it is asked for, an ImageBitmap
let highlight = [];  // rectangles outlined over the window, in window pixels (the inspector's)
// What draws over the window after it (the edit mode's gauges where the edits
// put them): each called with the context, the window's box and device pixels
// a window pixel.
const painters = [];
export function onPaint(painter) { painters.push(painter); }
// The frame shown, in the picture's pixels at its scale: what a painter cuts from.
export function framePicture() { return frame; }

// The scale asked of the push channel (connection.js opens it with the asker's query).
export const asker = new ScaleAsker();
let shownScale = null;
export const view = new View(canvas, byId('panel-area'), () => {
  page.scale = view.state.zoom;
  byId('zoom-shown').textContent = `${Math.round(view.state.zoom * 100)}%`;
  paint();
  if (view.askedScale === shownScale) return;
  shownScale = view.askedScale;
  page.askedScale = shownScale;
  asker.want(shownScale);
  loadOverlay();
});
page.view = view.state;
// The area changes with the browser window, and with the header's lines.
new ResizeObserver(() => view.resize()).observe(byId('panel-area'));

// Whether the frame is a picture of the layout held: the window it shows, at
// the picture's scale, is the layout's size in panel units at that scale.
function ofLayout() {
  const units = page.layout.units;
  return Math.abs(frame.width - units.width * frameScale) <= 1 && Math.abs(frame.height - units.height * frameScale) <= 1;
}

export function paint() {
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  if (!page.layout) return;
  const box = view.box();
  page.box = box;
  if (!frame || !layoutReady() || !ofLayout()) return;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(frame, box.x, box.y, box.width, box.height);
  if (overlay) context.drawImage(overlay, box.x, box.y, box.width, box.height);
  page.shownUpdate = frameUpdate;
  const k = box.width / page.layout.width;
  for (const painter of painters) painter(context, box, k);
  if (highlight.length === 0) return;
  context.lineWidth = Math.max(1, view.ratio * 1.5);
  context.strokeStyle = '#ffd23c';
  context.setLineDash([6 * view.ratio, 4 * view.ratio]);
  for (const r of highlight) context.strokeRect(box.x + r.x * k, box.y + r.y * k, r.width * k, r.height * k);
  context.setLineDash([]);
}

// Rectangles to outline over the window (window pixels), or none.
export function showHighlight(rects) {
  highlight = rects;
  paint();
}

// The overlay changes with the placed gauges and the scale shown: it is
// fetched when it is switched on, when the layout changes and when the view
// does, drawn at the scale shown with its labels 12 CSS pixels high whatever
// the zoom; one fetch at a time, the latest asked for next.
const overlayLabel = 12;
let overlayLoading = false, overlayWanted = null;
export async function loadOverlay() {
  if (!byId('overlay').checked || !page.layout) {
    overlay = null;
    page.overlay = false;
    page.overlayPicture = null;
    paint();
    return;
  }
  const scale = view.askedScale;
  overlayWanted = { scale, url: `/api/overlay.png?scale=${scale}&label=${overlayLabel * view.ratio}` };
  if (overlayLoading) return;
  overlayLoading = true;
  try {
    while (overlayWanted) {
      const { url, scale: drawnAt } = overlayWanted;
      overlayWanted = null;
      const response = await fetch(url);
      if (!response.ok) { showStatus((await response.text()).trim()); break; }
      const picture = await createImageBitmap(await response.blob());
      if (!byId('overlay').checked) break;
      overlay = picture;
      page.overlayScale = drawnAt;
    }
  } finally {
    overlayLoading = false;
  }
  if (!byId('overlay').checked) overlay = null;
  paint();
  page.overlay = Boolean(overlay);
  page.overlayPicture = overlay;
}
byId('overlay').addEventListener('change', loadOverlay);
byId('fit').addEventListener('click', () => view.fit());
byId('actual-size').addEventListener('click', () => view.actualSize());
byId('zoom-in').addEventListener('click', () => view.zoomBy(1.25));
byId('zoom-out').addEventListener('click', () => view.zoomBy(1 / 1.25));

// Pictures are drawn in order, each over the one before: a whole frame
// replaces the window; a patch is drawn over its rectangle, its opaque pixels
// (what changed) replacing the window's and its see-through ones leaving them.
// A message's PNGs are decoded together.
let drawing = Promise.resolve();
export function showPicture(header, pngs, bytes) {
  const read = Promise.all(pngs.map((png) => createImageBitmap(png)));
  read.catch(() => {});  // said below, in its turn
  drawing = drawing.then(async () => {
    const pictures = await read;
    if (header.whole || !frame || frame.width !== header.width || frame.height !== header.height) {
      if (!header.whole) throw new Error('patches came before a whole frame');
      frame = new OffscreenCanvas(header.width, header.height);
    }
    const c = frame.getContext('2d');
    header.patches.forEach((p, i) => {
      c.drawImage(pictures[i], p.x, p.y);
      pictures[i].close();
    });
    frameUpdate = header.update;
    frameScale = header.scale;
    page.frames += 1;
    page.pictures[header.whole ? 'whole' : 'patches'] += 1;
    page.pictures[header.whole ? 'wholeBytes' : 'patchBytes'] += bytes;
    page.picture = { scale: header.scale, width: header.width, height: header.height };
    if (header.whole) asker.answered();
    paint();
  }).catch((e) => showStatus(`a picture could not be shown: ${e}`));
}
