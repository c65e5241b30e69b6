// The live panel: frames and updates from the push channel, the mouse and the
// controls through the server's HTTP interface. Each concern is a module of
// its own:
//
//   state.js       what the page shows (window.gaugePage), the status line, requests
//   canvas.js      the window on the canvas: pictures, the overlay, the view's hooks
//   view.js        fit, 1:1, zoom and pan, and the scale asked of the server
//   layout.js      the layout from the server, and the mouse over its gauges
//   controls.js    variables, failures, the clock, the aircraft, the key events
//   windows.js     the panel file's windows, shown one or several at once
//   reload.js      the files reloaded, and the Reload button
//   scenario.js    saving the session, playing a scenario on the timeline, lines typed in
//   keys.js        the keys the canvas takes
//   connection.js  the push channel
//   inspector.js   one gauge's elements, failures, tables and mouse rectangles
//   edits.js       the panel file's edits before they are saved, undo and redo, the save
//   editor.js      edit mode: gauges selected, moved, resized, added and removed on the canvas
import './windows.js';
import './reload.js';
import './scenario.js';
import './keys.js';
import './inspector.js';
import './editor.js';
import { connect } from './connection.js';

connect();
