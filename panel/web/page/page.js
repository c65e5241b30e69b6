// The live panel: frames and updates from the push channel, the mouse and the
// controls through the server's HTTP interface. Each concern is a module of
// its own:
//
//   state.js       what the page shows (window.gaugePage), the status line, requests
//   canvas.js      the window on the canvas: pictures, the overlay, the view's hooks
//   view.js        fit, 1:1, zoom and pan, and the scale asked of the server
//   layout.js      the layout from the server, and the mouse over its gauges
//   controls.js    variables, failures, the clock, the aircraft, the key events
//   scenario.js    saving the session, loading and running lines
//   connection.js  the push channel
//   inspector.js   one gauge's elements, failures, tables and mouse rectangles
import { showStatus } from './state.js';
import { view } from './canvas.js';
import { loadLayout } from './layout.js';
import { connect } from './connection.js';
import './scenario.js';
import './inspector.js';

window.addEventListener('resize', () => view.resize());
loadLayout().then(connect).catch((e) => showStatus(`the panel could not be loaded: ${e}`));
