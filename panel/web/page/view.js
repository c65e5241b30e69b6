// The view of the window on the canvas: fit, one window pixel to a CSS pixel
// (1:1), zoom and pan; and the scale it asks the server to draw at, so that the
// picture comes at the canvas's own pixels (its CSS size times the device
// pixel ratio) and is drawn without stretching.
//
// The canvas fills the panel area; the window stands in it at `x`, `y` (CSS
// pixels, its top left) and `zoom` (CSS pixels a window pixel, the window
// pixels being the layout's: the panel file's units at the window's own scale).
// The scale asked is device pixels a panel unit, as `render --scale` takes it.

// The margin fit leaves round the window, and how far a pan may take the
// window out of the area: this much of it stays in view.
const margin = 8;
const keptInView = 40;
export const zoomLimits = { least: 0.05, most: 64 };

export class View {
  constructor(canvas, area, changed) {
    this.canvas = canvas;
    this.area = area;
    this.changed = changed;  // called after every change of the view, to repaint and ask
    this.layout = null;
    this.state = { mode: 'fit', zoom: 1, x: 0, y: 0 };
    this.dragged = false;  // the pointer last pressed on the canvas panned it: no click
    this.claims = null;    // (pointerdown) => whether another takes the press (the edit mode's drags): no pan
    this.listen();
  }

  // The wheel zooms about the pointer; a drag pans (a press that moves less
  // than a few pixels is a click).
  listen() {
    this.canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      this.zoomBy(2 ** (-e.deltaY / 400), e.offsetX, e.offsetY);
    }, { passive: false });
    let from = null;
    this.canvas.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 && e.button !== 1) return;
      this.dragged = false;
      if (this.claims && this.claims(e)) { from = null; return; }
      from = { x: e.clientX, y: e.clientY };
      this.dragged = false;
    });
    this.canvas.addEventListener('pointermove', (e) => {
      if (!from || !(e.buttons & 5)) { from = null; return; }
      const dx = e.clientX - from.x, dy = e.clientY - from.y;
      if (!this.dragged && Math.hypot(dx, dy) < 4) return;
      if (!this.dragged) this.canvas.setPointerCapture(e.pointerId);
      this.dragged = true;
      from = { x: e.clientX, y: e.clientY };
      this.panBy(dx, dy);
    });
    this.canvas.addEventListener('pointerup', () => { from = null; });
  }

  get ratio() { return window.devicePixelRatio || 1; }

  // Device pixels a panel unit the window is shown at.
  get scale() { return this.layout ? this.state.zoom * this.ratio * this.layout.scale : 1; }

  // The scale the server is asked to draw at: the scale shown, within its bounds.
  get askedScale() { return Math.min(this.scale, this.layout ? this.layout.largest_scale : this.scale); }

  // Where the window is drawn on the canvas, in device pixels: its size that of
  // the picture the server draws at the scale shown.
  box() {
    const s = this.scale, r = this.ratio;
    const { units } = this.layout;
    return { x: Math.round(this.state.x * r), y: Math.round(this.state.y * r),
      width: Math.max(1, Math.round(units.width * s)), height: Math.max(1, Math.round(units.height * s)) };
  }

  // A point of the canvas (CSS pixels) in window pixels, and back.
  toWindow(cssX, cssY) {
    return { x: (cssX - this.state.x) / this.state.zoom, y: (cssY - this.state.y) / this.state.zoom };
  }
  toCss(x, y) { return { x: this.state.x + x * this.state.zoom, y: this.state.y + y * this.state.zoom }; }

  setLayout(layout) {
    const first = !this.layout;
    this.layout = layout;
    if (first || this.state.mode === 'fit') this.fit();
    else this.resize();
  }

  // The canvas takes the area's size in device pixels.
  resize() {
    const w = this.area.clientWidth, h = this.area.clientHeight, r = this.ratio;
    this.canvas.style.width = `${w}px`;
    this.canvas.style.height = `${h}px`;
    this.canvas.width = Math.max(1, Math.round(w * r));
    this.canvas.height = Math.max(1, Math.round(h * r));
    if (this.layout && this.state.mode === 'fit') this.place(this.fitZoom(), null);
    else this.changed();
  }

  fitZoom() {
    const { width, height } = this.layout;
    const room = { w: this.area.clientWidth - 2 * margin, h: this.area.clientHeight - 2 * margin };
    return Math.max(zoomLimits.least, Math.min(room.w / width, room.h / height));
  }

  // As large as the area allows, across the middle and at its top.
  fit() {
    if (!this.layout) return;
    this.state.mode = 'fit';
    this.resize();
  }

  // One window pixel to a CSS pixel, the point in the area's middle kept there.
  actualSize() { this.zoomTo(1, this.area.clientWidth / 2, this.area.clientHeight / 2); }

  // Zoom by factor about a point of the canvas (CSS pixels): the window point
  // under it stays under it.
  zoomBy(factor, cssX = this.area.clientWidth / 2, cssY = this.area.clientHeight / 2) {
    this.zoomTo(this.state.zoom * factor, cssX, cssY);
  }

  zoomTo(zoom, cssX, cssY) {
    if (!this.layout) return;
    const z = Math.min(zoomLimits.most, Math.max(zoomLimits.least, zoom));
    const at = this.toWindow(cssX, cssY);
    this.state.mode = 'zoom';
    this.place(z, { x: cssX - at.x * z, y: cssY - at.y * z });
  }

  panBy(dx, dy) {
    if (!this.layout) return;
    this.state.mode = 'zoom';
    this.place(this.state.zoom, { x: this.state.x + dx, y: this.state.y + dy });
  }

  // The zoom and the window's top left (fit's place when none is given), kept
  // partly in view.
  place(zoom, at) {
    const { width, height } = this.layout;
    const w = width * zoom, h = height * zoom;
    const aw = this.area.clientWidth, ah = this.area.clientHeight;
    const where = at || { x: (aw - w) / 2, y: margin };
    const keep = (v, size, room) => Math.min(room - Math.min(keptInView, size), Math.max(Math.min(keptInView, size) - size, v));
    Object.assign(this.state, { zoom, x: keep(where.x, w, aw), y: keep(where.y, h, ah) });
    this.changed();
  }
}

// The scale the page asks the push channel for, one at a time: each ask is
// answered by a whole frame, and the latest wanted is asked once the one
// before is answered, so that a zoom's many steps cost the server a few
// drawings, not one each.
export class ScaleAsker {
  constructor() {
    this.socket = null;
    this.wanted = null;
    this.asked = null;   // the last scale asked
    this.waiting = false;
  }

  // A new channel, opened with ?scale= the scale wanted: that is its first ask.
  opened(socket) {
    this.socket = socket;
    this.asked = this.wanted;
    this.waiting = this.wanted !== null;
  }

  // The push channel's query for a new channel.
  query() { return this.wanted === null ? '' : `?scale=${this.wanted}`; }

  want(scale) {
    this.wanted = scale;
    this.ask();
  }

  // A whole frame came: the last ask is answered.
  answered() {
    this.waiting = false;
    this.ask();
  }

  ask() {
    if (this.waiting || this.wanted === this.asked || !this.socket || this.socket.readyState !== WebSocket.OPEN) return;
    this.asked = this.wanted;
    this.waiting = true;
    this.socket.send(JSON.stringify({ scale: this.wanted }));
  }
}
