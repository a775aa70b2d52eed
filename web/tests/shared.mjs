// What the tests of both browsers share: an archive laid out by hand, and
// what the layout tests look for.
import fs from 'node:fs';

// An archive laid out by hand, names grp would refuse included: records
// of [name, offset, size], then the body.
export function laidOut(file, records, body) {
  const head = Buffer.alloc(44 + 30 * records.length);
  head.writeInt32LE(records.length, 28);
  records.forEach(([name, offset, size], k) => {
    head.write(name, 44 + 30 * k, 'latin1');
    head.writeUInt32LE(offset, 44 + 30 * k + 14);
    head.writeUInt32LE(size, 44 + 30 * k + 18);
  });
  fs.writeFileSync(file, Buffer.concat([head, Buffer.from(body, 'latin1')]));
  return file;
}

// What the layout tests of both browsers look for in the page, run in it
// (it refers to nothing outside itself): a list of faults, empty when at
// the window's width every control is in reach and nothing is cut (the
// hex preview among them), and the table's header stays in view as the
// table scrolls.
export function layoutFaults() {
  const out = [];
  const named = (e) => e.getAttribute('aria-label') || e.id || e.textContent.trim().slice(0, 24) || e.tagName;
  if (document.documentElement.scrollWidth > innerWidth) out.push('page wider than the window');
  // Nothing cut: no box clips or scrolls its content sideways.
  for (const e of document.querySelectorAll('body *')) {
    if (e.classList.contains('hidden-input') || e.closest('dialog:not([open])')) continue;
    if (getComputedStyle(e).overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1) {
      out.push('cut: ' + named(e) + ', ' + e.scrollWidth + ' px in ' + e.clientWidth);
    }
  }
  // Every control in reach: scrolled to, inside the window, and the one
  // found at its middle.
  const controls = document.querySelectorAll('button, input:not(.hidden-input), label.button, [tabindex="0"], audio');
  for (const c of controls) {
    if (c.closest('dialog:not([open])')) continue;
    c.scrollIntoView({ block: 'center', inline: 'center' });
    const r = c.getBoundingClientRect();
    if (r.width === 0 || r.left < 0 || r.right > innerWidth) {
      out.push('out of reach: ' + named(c));
      continue;
    }
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !c.contains(hit)) out.push('covered: ' + named(c) + ' by ' + (hit ? named(hit) : 'nothing'));
  }
  // The header in view with the table scrolled half way.
  const scroller = document.getElementById('scroller');
  scroller.scrollIntoView({ block: 'start' });
  scroller.scrollTop = scroller.scrollHeight / 2;
  const sort = document.querySelector('#records thead button.sort');
  const r = sort.getBoundingClientRect();
  const top = scroller.getBoundingClientRect().top;
  if (r.top < top || r.top > top + 2 * r.height ||
      document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) !== sort) {
    out.push('header out of view: ' + r.top + ' with the table at ' + top);
  }
  scroller.scrollTop = 0;
  scrollTo(0, 0);
  return out;
}

// The archive the layout tests open, at file: records enough to scroll, a
// note of each kind, and 4,096 bytes of every value to see in hex.
export function layoutArchive(file) {
  const records = [['BYTES.BIN', 0, 4096], ['DUP.TXT', 0, 5], ['DUP.TXT', 5, 5], ['../UP', 10, 2], ['LATE.TXT', 12, 2]];
  for (let k = 0; k < 60; ++k) records.splice(1, 0, ['F' + k + '.TXT', 0, 10]);
  const body = 44 + 30 * records.length;
  return laidOut(file, records.map(([n, at, size]) => [n, body + at, size]),
                 Buffer.from(Array.from({ length: 4096 }, (_, k) => k % 256)).toString('latin1'));
}
// The widths of the layout tests, and the bytes a line of hex at each.
export const layoutWidths = [[1280, 16], [360, 8]];
