// The canvas takes the keyboard's focus when clicked (or reached with Tab):
// Space then pauses the clock, or runs it.
import { page } from './state.js';
import { canvas } from './canvas.js';
import { clock } from './controls.js';

canvas.addEventListener('keydown', (e) => {
  if (e.key !== ' ' || e.ctrlKey || e.altKey || e.metaKey) return;
  e.preventDefault();
  clock(page.paused ? 'run' : 'pause');
});
