// The windows of the panel file: each with its title and size, or why it
// cannot be shown; a toggle shows it beside the others, as the simulator shows
// several windows at once. The warnings of the windows shown (the lines that
// will not draw, read leniently) are listed under them.
import { byId, post, toggleRow } from './state.js';
import { onLayout } from './layout.js';

function windowRow(w) {
  const { label, box } = toggleRow({
    kind: 'window',
    checked: w.shown,
    disabled: Boolean(w.problem),
    data: { window: w.number },
    name: ` Window${String(w.number).padStart(2, '0')} "${w.title}"`,
    note: w.problem ? ` ${w.problem}` : ` ${w.width}×${w.height} pixels, ${w.gauges} gauges`,
  });
  box.addEventListener('change', showChecked);
  return label;
}

// Shows the windows checked, one at least.
async function showChecked(e) {
  const numbers = [...byId('windows').querySelectorAll('input:checked')].map((box) => box.dataset.window);
  if (numbers.length === 0) {
    e.target.checked = true;
    return;
  }
  await post('/api/windows', numbers.join(' '));
}

onLayout((layout) => {
  byId('windows').replaceChildren(...layout.windows.map(windowRow));
  const warnings = layout.windows.filter((w) => w.shown).flatMap((w) => w.warnings || []);
  byId('warnings').replaceChildren(...warnings.map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  }));
});
