// The page in Debian's chromium, headless and offline, opened from the
// disk: what it saves against brindlow's files and grp's verbs on the same
// archives, its words after each edit, undo and redo, the warnings before
// edits are lost, the filter and the order of the table, its layout at
// 1280 and 360 px (screenshots under build/web/screenshots for a person
// to look at), saving over the opened file, a damaged archive, a 2 GiB one
// within its memory bound, and no script error anywhere. Run by CTest with
// PAGE, GRP, BRINDLOW and CHROMIUM set; exits 77 (skipped) when the
// browser or its driver is not there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { laidOut, layoutArchive, layoutFaults, layoutWidths } from './shared.mjs';

const require = createRequire(import.meta.url);
const { PAGE, GRP, BRINDLOW, SAMPLE } = process.env;
// The page is held to the native tools: without them there is nothing to
// hold it to.
for (const tool of [GRP, BRINDLOW]) {
  if (!tool || !fs.existsSync(tool)) {
    console.error(`no ${tool}: build the native tools first (cmake --workflow --preset test)`);
    process.exit(1);
  }
}
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// The driver as the lock file pins it, installed on first use.
function driver() {
  try {
    return require('playwright-core').chromium;
  } catch {
    return null;
  }
}
let chromium = driver();
if (!chromium) {
  try {
    execFileSync('npm', ['ci', '--no-audit', '--no-fund'],
                 { cwd: path.dirname(path.dirname(new URL(import.meta.url).pathname)), stdio: 'inherit' });
  } catch {}
  chromium = driver();
}
if (!chromium) {
  console.log('skipped: playwright-core cannot be had (npm ci in web/ failed)');
  process.exit(77);
}
if (!fs.existsSync(CHROMIUM)) {
  console.log(`skipped: no chromium at ${CHROMIUM} (Debian: chromium)`);
  process.exit(77);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-test-'));
let browser;
let page;
const problems = [];

function grp(...args) {
  return execFileSync(GRP, args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
}

// An archive of (name, bytes) entries, laid out as grp create lays them.
function made(name, entries) {
  const dir = fs.mkdtempSync(path.join(work, 'in-'));
  const paths = entries.map(([n, bytes]) => {
    fs.writeFileSync(path.join(dir, n), bytes);
    return path.join(dir, n);
  });
  grp('create', name, ...paths);
  return path.join(work, name);
}

// A mark the page counts up (document.body.dataset): its count now, and
// the wait for the next.
async function mark(key, on = page) {
  return on.evaluate((k) => Number(document.body.dataset[k] || 0), key);
}
async function marked(key, before, on = page) {
  await on.waitForFunction(([k, n]) => Number(document.body.dataset[k] || 0) > n, [key, before]);
}

async function open(file, on = page) {
  const opened = await mark('opened', on);
  await on.getByLabel('Open archive').setInputFiles(file);
  await marked('opened', opened, on);
}

async function saved(click, on = page) {
  const [download] = await Promise.all([on.waitForEvent('download'), click()]);
  const to = path.join(work, 'download-' + Math.random().toString(16).slice(2));
  await download.saveAs(to);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(to) };
}
const saveArchive = (on = page) => on.getByRole('button', { name: 'Save archive' }).click();

async function edited(before, on = page) {
  await marked('edits', before, on);
}

async function editCount(on = page) {
  return mark('edits', on);
}

// The page's lines after an action: its own words, never grp's advice
// nor a path of its own (in/3/NOTES.TXT).
async function said(on = page) {
  const lines = await on.$$eval('#said p', (ps) => ps.map((p) => p.textContent));
  for (const line of lines) assert.doesNotMatch(line, /(^|\s)grp\s|(^|[\s/])(in|out)\//, line);
  return lines;
}
// The archive the page saves after act, grp's for the same verb made from
// the same archive into expected beside it, and the page's lines after act.
async function editedAsGrp(archive, expected, verb, operands, act) {
  grp(verb[0], ...verb.slice(1), '-o', expected, archive, ...operands);
  await open(archive);
  const n = await editCount();
  await act();
  await edited(n);
  // What the edit said, before Save archive says its own.
  const lines = await said();
  return { ...(await saved(() => saveArchive())), said: lines };
}

// The worker's JS heap, through the browser's own session: a worker has
// no performance.memory.
async function workerHeap() {
  const cdp = await browser.newBrowserCDPSession();
  const { targetInfos } = await cdp.send('Target.getTargets');
  const target = targetInfos.find((t) => t.type === 'worker');
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: target.targetId, flatten: false });
  const answer = new Promise((resolve) => cdp.on('Target.receivedMessageFromTarget', (e) => {
    const m = JSON.parse(e.message);
    if (m.id === 1) resolve(m.result);
  }));
  for (const [id, method] of [[2, 'HeapProfiler.collectGarbage'], [1, 'Runtime.getHeapUsage']]) {
    await cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id, method }) });
  }
  const usage = await answer;
  await cdp.detach();
  return usage.usedSize;
}

before(async () => {
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  // Offline: nothing may be fetched from anywhere.
  const context = await browser.newContext({ offline: true, acceptDownloads: true });
  page = await context.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('request', (r) => { if (!/^(file|blob|data):/.test(r.url())) problems.push('request: ' + r.url()); });
  await page.goto('file://' + PAGE);
});

after(async () => {
  await browser?.close();
  fs.rmSync(work, { recursive: true, force: true });
  assert.deepEqual(problems, []);
});

test('the sample: every entry saved is brindlow\'s file, and the previews', async () => {
  const sample = path.join(work, 'sample.grp');
  fs.copyFileSync(SAMPLE, sample);
  execFileSync(BRINDLOW, ['sample.grp'], { cwd: work, stdio: 'ignore' });
  await open(sample);
  assert.match(await page.textContent('#summary'), /5 entries, 13,300 bytes of data: all is well/);
  const files = fs.readdirSync(path.join(work, 'sample')).sort();
  for (const name of files) {
    const got = await saved(() => page.getByRole('button', { name: 'Save ' + name, exact: true }).click());
    assert.equal(got.name, name);
    assert.ok(got.bytes.equals(fs.readFileSync(path.join(work, 'sample', name))), name);
  }
  // By keyboard: Tab goes through the controls in order, each named.
  await page.focus('#open');
  const stops = ['Open archive'];
  for (let k = 0; k < 14; ++k) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ||
                                         document.activeElement.textContent));
  }
  // Undo and Redo are passed over while there is nothing to undo or redo.
  assert.deepEqual(stops, ['Open archive', 'Add files', 'Save archive', 'Filter names',
                           'Records, scrolled with the arrow keys', 'Number', 'Name', 'Offset', 'Size', 'Notes',
                           'README.TXT', 'Save README.TXT', 'Replace README.TXT', 'Remove README.TXT',
                           'Rename README.TXT']);
  await page.getByRole('button', { name: 'README.TXT', exact: true }).click();
  await page.waitForSelector('#preview-text');
  assert.equal(await page.textContent('#preview-text'),
               fs.readFileSync(path.join(work, 'sample', 'README.TXT'), 'latin1'));
  await page.getByRole('button', { name: 'TONE.WAV', exact: true }).click();
  await page.waitForSelector('#preview audio');
  assert.match(await page.textContent('#preview-kind'), /^WAVE 8-bit mono 11025 Hz, 0\.50 s/);
  // The browser itself reads the sound: its length as the header says.
  const seconds = await page.waitForFunction(() => {
    const a = document.querySelector('#preview audio');
    return a.readyState >= 1 && a.duration;
  });
  assert.ok(Math.abs((await seconds.jsonValue()) - 0.5) < 0.05);
  await page.getByRole('button', { name: 'LEVEL1.MAP', exact: true }).click();
  await page.waitForSelector('#preview-hex');
  // A WAV whose header claims more data than the entry holds, dropped on
  // the page: flagged as grp info flags it.
  const wav = Buffer.alloc(44 + 100);
  wav.write('RIFF', 0, 'latin1');
  wav.writeUInt32LE(36 + 10000, 4);
  wav.write('WAVEfmt ', 8, 'latin1');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(11025, 24);
  wav.writeUInt32LE(11025, 28);
  wav.writeUInt16LE(1, 32);
  wav.writeUInt16LE(8, 34);
  wav.write('data', 36, 'latin1');
  wav.writeUInt32LE(10000, 40);
  const cut = made('CUT.GRP', [['CUT.WAV', wav]]);
  const info = grp('info', cut).toString().trim();
  const opened = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.evaluate(([bytes, name]) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [fs.readFileSync(cut).toString('base64'), 'CUT.GRP']);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, opened);
  await page.getByRole('button', { name: 'CUT.WAV', exact: true }).click();
  await page.waitForSelector('#preview-warning');
  assert.equal('CUT.WAV: ' + (await page.textContent('#preview-kind')).replace(/, [\d,]+ bytes$/, ''), info);
});

// The four edits of the row controls and Add files on an archive of
// entries, a case each: [what, grp's verb, its operands, the act in the
// page, the line the page says after it].
const entries = [['README.TXT', 'read me\n'], ['TONE.WAV', 'RIFF tone'], ['LEVEL1.MAP', 'map']];
function editCases() {
  const tone = path.join(work, 'new-tone.wav');
  fs.writeFileSync(tone, 'a longer tone than before');
  const added = path.join(work, 'NEW.TXT');
  fs.writeFileSync(added, 'new');
  const one = path.join(work, 'ONE.TXT');
  fs.writeFileSync(one, '1');
  return [
    ['update --as', ['update', '--as', 'TONE.WAV'], [tone], async () => {
      await page.getByLabel('Replace TONE.WAV').setInputFiles(tone);
    }, 'Replaced TONE.WAV: 9 bytes, now 25'],
    ['add', ['add'], [added], async () => {
      await page.getByLabel('Add files').setInputFiles(added);
    }, 'Added NEW.TXT: 3 bytes'],
    ['add one byte', ['add'], [one], async () => {
      await page.getByLabel('Add files').setInputFiles(one);
    }, 'Added ONE.TXT: 1 byte'],
    ['add two', ['add'], [added, one], async () => {
      await page.getByLabel('Add files').setInputFiles([added, one]);
    }, 'Added 2 entries, 4 bytes: NEW.TXT, ONE.TXT'],
    ['rm', ['rm'], ['LEVEL1.MAP'], async () => {
      await page.getByRole('button', { name: 'Remove LEVEL1.MAP' }).click();
    }, 'Removed LEVEL1.MAP: 3 bytes'],
    ['mv', ['mv'], ['README.TXT', 'READ.ME'], async () => {
      await page.getByRole('button', { name: 'Rename README.TXT' }).click();
      await page.getByLabel('New name for README.TXT').fill('READ.ME');
      await page.getByRole('button', { name: 'Rename', exact: true }).click();
    }, 'Renamed README.TXT to READ.ME'],
  ];
}

test('replace, add, remove and rename give the bytes grp\'s verbs give, and say what they did', async () => {
  const cases = editCases();
  for (const [what, verb, operands, act, line] of cases) {
    const archive = made('E.GRP', entries);
    const expected = path.join(work, 'EXPECTED.GRP');
    const got = await editedAsGrp(archive, expected, verb, operands, act);
    assert.equal(got.name, 'E.GRP', what);
    assert.ok(got.bytes.equals(fs.readFileSync(expected)), what);
    assert.deepEqual(got.said, [line], what);
    fs.rmSync(archive);
  }
  // All of them, one after another, as the same verbs one after another.
  const archive = made('E.GRP', entries);
  const expected = path.join(work, 'EXPECTED.GRP');
  fs.copyFileSync(archive, expected);
  const inTurn = cases.filter(([what]) => !what.startsWith('add '));
  for (const [, verb, operands] of inTurn) grp(verb[0], ...verb.slice(1), expected, ...operands);
  await open(archive);
  for (const [, , , act] of inTurn) {
    const n = await editCount();
    await act();
    await edited(n);
  }
  const got = await saved(() => saveArchive());
  assert.ok(got.bytes.equals(fs.readFileSync(expected)));
  assert.deepEqual(await said(), [`Saved E.GRP as a download: ${got.bytes.length.toLocaleString('en-US')} bytes`]);
  // Names the archive cannot hold, or holds already: refused in the
  // page's words, what to do in the page too, nothing changed.
  for (const [name, line] of [
    ['BAD/NAME', 'TONE.WAV was not renamed to BAD/NAME: brindlow would not unpack that name on every system ' +
                 '(a / or \\, a : or a device name such as CON). Rename it again with another name.'],
    ['new.txt', 'TONE.WAV was not renamed to new.txt: entry 3, NEW.TXT, has that name already (the case of ' +
                'letters aside). Choose another name, or remove that entry first.'],
  ]) {
    const n = await editCount();
    await page.getByRole('button', { name: 'Rename TONE.WAV' }).click();
    await page.getByLabel('New name for TONE.WAV').fill(name);
    await page.getByRole('button', { name: 'Rename', exact: true }).click();
    await edited(n);
    assert.deepEqual(await said(), [line, 'The archive is as it was.']);
  }
  const again = await saved(() => saveArchive());
  assert.ok(again.bytes.equals(fs.readFileSync(expected)));
});

test('undo and redo every edit since the archive was opened, by button and by key, each step grp\'s bytes', async () => {
  const cases = editCases().filter(([what]) => !what.startsWith('add '));
  const archive = made('U.GRP', entries);
  // grp's archive after each edit, the verbs run one after another.
  const step = path.join(work, 'U-STEP.GRP');
  fs.copyFileSync(archive, step);
  const steps = [fs.readFileSync(step)];
  for (const [, verb, operands] of cases) {
    grp(verb[0], ...verb.slice(1), step, ...operands);
    steps.push(fs.readFileSync(step));
  }
  const disabled = () => page.$$eval('#undo, #redo', (bs) => bs.map((b) => b.disabled));
  const shows = async (k, what) => {
    const got = await saved(() => saveArchive());
    assert.ok(got.bytes.equals(steps[k]), what + ': step ' + k);
  };
  await open(archive);
  assert.deepEqual(await disabled(), [true, true]);
  for (const [, , , act] of cases) {
    const n = await editCount();
    await act();
    await edited(n);
  }
  await shows(cases.length, 'edited');
  assert.deepEqual(await disabled(), [false, true]);
  // Back to the archive as opened, and forward again to the last edit:
  // by key and by button in turn, each saying what it undid or redid.
  const moves = [
    ['undo', 'Undid', () => page.keyboard.press('Control+z'), () => page.getByRole('button', { name: 'Undo' }).click()],
    ['redo', 'Redid', () => page.keyboard.press('Control+Shift+Z'), () => page.getByRole('button', { name: 'Redo' }).click()],
  ];
  for (const [what, did, key, button] of moves) {
    for (let k = 0; k < cases.length; ++k) {
      const at = what === 'undo' ? cases.length - 1 - k : k;
      const n = await editCount();
      await (k % 2 === 0 ? key() : button());
      await edited(n);
      assert.deepEqual(await said(), [did + ' "' + cases[at][4] + '"'], what + ' ' + k);
      await shows(what === 'undo' ? at : at + 1, what);
    }
    assert.deepEqual(await disabled(), what === 'undo' ? [true, false] : [false, true]);
  }
  // An edit made after undoing: the edits undone are gone, the new one
  // made on the step it was made on.
  for (let k = 0; k < 2; ++k) {
    const n = await editCount();
    await page.getByRole('button', { name: 'Undo' }).click();
    await edited(n);
  }
  const n = await editCount();
  await page.getByRole('button', { name: 'Remove TONE.WAV' }).click();
  await edited(n);
  assert.deepEqual(await disabled(), [false, true]);
  fs.writeFileSync(step, steps[2]);
  grp('rm', step, 'TONE.WAV');
  const got = await saved(() => saveArchive());
  assert.ok(got.bytes.equals(fs.readFileSync(step)));
});

test('edits not saved: asked before another archive is opened, warned before the page is left', async () => {
  // A page of its own, to be closed.
  const other = await page.context().newPage();
  other.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await other.goto('file://' + PAGE);
  const first = made('FIRST.GRP', entries);
  const second = made('SECOND.GRP', [['B.TXT', 'b']]);
  await open(first, other);
  const remove = async (name) => {
    const n = await editCount(other);
    await other.getByRole('button', { name: 'Remove ' + name }).click();
    await edited(n, other);
  };
  await remove('LEVEL1.MAP');
  // Another archive: the page asks first; kept, nothing changes, then
  // opened when told to.
  for (const [answer, shown] of [['Keep editing FIRST.GRP', 'FIRST.GRP'], ['Open SECOND.GRP', 'SECOND.GRP']]) {
    const opened = await mark('opened', other);
    await other.getByLabel('Open archive').setInputFiles(second);
    await other.waitForSelector('#choice[open]');
    assert.equal(await other.textContent('#choice-text'),
                 'The edits to FIRST.GRP are not saved. Open SECOND.GRP and leave them?');
    await other.getByRole('button', { name: answer }).click();
    await other.waitForSelector('#choice:not([open])', { state: 'attached' });
    if (shown === 'SECOND.GRP') await marked('opened', opened, other);
    assert.equal(await other.textContent('#summary h2'), shown);
  }
  // Nothing edited since it was opened: opened without a question.
  await open(first, other);
  // Edited, the page warns before it is left; saved, or undone to what
  // was saved, it does not.
  const leaving = async () => {
    const dialog = new Promise((resolve) => other.once('dialog', resolve));
    const closed = new Promise((resolve) => other.once('close', () => resolve(null)));
    await other.close({ runBeforeUnload: true });
    const asked = await Promise.race([dialog, closed]);
    if (asked) {
      assert.equal(asked.type(), 'beforeunload');
      await asked.dismiss();
    }
    return asked !== null;
  };
  await remove('TONE.WAV');
  assert.equal(await leaving(), true);
  await saved(() => saveArchive(other), other);
  await remove('README.TXT');
  const n = await editCount(other);
  await other.getByRole('button', { name: 'Undo' }).click();
  await edited(n, other);
  assert.equal(await leaving(), false);
});

test('the filter takes grp\'s patterns, and each column sorts both ways', async () => {
  // Two records of one name, one brindlow stops at, names of both cases.
  const archive = laidOut(path.join(work, 'SORT.GRP'),
    [['b.txt', 224, 3], ['TONE.WAV', 227, 1], ['A.TXT', 228, 4], ['../UP', 232, 2], ['a.txt', 234, 2],
     ['CHIME.WAV', 236, 5]], 'bbbtaaaauuaacccccc');
  await open(archive);
  const rows = () => page.$$eval('#records tbody tr[data-row]', (trs) => trs.map((tr) => Number(tr.cells[0].textContent)));
  const filtered = async (pattern) => {
    const n = await mark('views');
    await page.getByLabel('Filter names').fill(pattern);
    await marked('views', n);
  };
  // As grp list takes NAMEs: every record that matches, in order.
  for (const pattern of ['*.WAV', 'a*', '?.TXT', 'A.TXT', '*', '*.*', '.*', 'NOPE', '..?UP']) {
    let listed = '';
    try {
      listed = grp('list', '-l', archive, pattern).toString();
    } catch (e) {
      assert.equal(e.status, 1, pattern);
    }
    const numbers = listed.split('\n').filter((l) => /^\d+ +\d+ +\d+ /.test(l)).map((l) => Number(l.split(/ +/)[0]));
    await filtered(pattern);
    assert.deepEqual(await rows(), numbers, pattern);
    assert.equal(await page.getAttribute('#records', 'aria-rowcount'), String(numbers.length + 1));
    if (numbers.length === 0) assert.equal(await page.textContent('#records tbody'), 'No name matches ' + pattern + '.');
  }
  await filtered('');
  // Each column both ways, ties in directory order; names the case of
  // letters aside.
  const records = await page.evaluate(() => document.querySelector('#records') &&
    Array.from(document.querySelectorAll('#records tbody tr[data-row]'), (tr) => ({
      number: Number(tr.cells[0].textContent), name: tr.cells[1].textContent,
      offset: Number(tr.cells[2].textContent.replace(/,/g, '')), size: Number(tr.cells[3].textContent.replace(/,/g, '')),
      note: tr.cells[4].textContent })));
  for (const [column, key] of [['Name', 'name'], ['Offset', 'offset'], ['Size', 'size'], ['Notes', 'note'], ['Number', 'number']]) {
    const value = (r) => (key === 'name' ? r.name.toLowerCase() : r[key]);
    const up = [...records].sort((a, b) => (value(a) < value(b) ? -1 : value(a) > value(b) ? 1 : a.number - b.number))
      .map((r) => r.number);
    for (const [order, expected] of [['ascending', up], ['descending', [...up].reverse()]]) {
      const n = await mark('views');
      await page.getByRole('button', { name: column, exact: true }).click();
      await marked('views', n);
      assert.equal(await page.getAttribute(`#records th[data-key="${key}"]`, 'aria-sort'), order, column);
      assert.deepEqual(await rows(), expected, column + ' ' + order);
    }
  }
  // The filter and the order (Number, down) together, kept after an edit.
  await filtered('*.TXT');
  assert.deepEqual(await rows(), [5, 3, 1]);
  const n = await editCount();
  await page.getByRole('button', { name: 'Remove b.txt' }).click();
  await edited(n);
  assert.deepEqual(await rows(), [4, 2]);
  const undone = await editCount();
  await page.getByRole('button', { name: 'Undo' }).click();
  await edited(undone);
  assert.deepEqual(await rows(), [5, 3, 1]);
});

test('at 1280 and 360 px every control is in reach and nothing is cut, the header stays in view, the hex is whole', async () => {
  const shots = path.join(path.dirname(PAGE), 'screenshots');
  fs.mkdirSync(shots, { recursive: true });
  const archive = layoutArchive(path.join(work, 'LAYOUT.GRP'));
  await open(archive);
  for (const [width, perLine] of layoutWidths) {
    await page.setViewportSize({ width, height: 800 });
    await page.getByRole('button', { name: 'BYTES.BIN', exact: true }).click();
    await page.waitForFunction((n) => {
      const pre = document.getElementById('preview-hex');
      return pre && pre.textContent.split('\n')[1].startsWith(n.toString(16).padStart(4, '0'));
    }, perLine);
    const faults = await page.evaluate(layoutFaults);
    assert.deepEqual(faults, [], width + ' px');
    await page.screenshot({ path: path.join(shots, `chromium-${width}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 720 });
});

// Chromium writes back to a file it opened (File System Access). What a
// drop of a file on the disk gives, and a headless browser cannot let the
// page write there: the writing is held on a file of the page's own
// storage instead, handed over by the browser's picker.
test('Save archive offers to save over the opened file as well as a download', async () => {
  const sample = path.join(work, 'DROP.GRP');
  fs.copyFileSync(SAMPLE, sample);
  const removed = path.join(work, 'DROP-RM.GRP');
  grp('rm', '-o', removed, sample, 'TONE.WAV');
  const cdp = await page.context().newCDPSession(page);
  const opened = await mark('opened');
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent',
                   { type, x: 300, y: 300, data: { items: [], files: [sample], dragOperationsMask: 1 } });
  }
  await marked('opened', opened);
  await cdp.detach();
  const n = await editCount();
  await page.getByRole('button', { name: 'Remove TONE.WAV' }).click();
  await edited(n);
  await saveArchive();
  await page.waitForSelector('#choice[open]');
  assert.deepEqual(await page.$$eval('#choice button', (bs) => bs.map((b) => b.textContent)),
                   ['Save over DROP.GRP', 'Download a copy', 'Cancel']);
  const copy = await saved(() => page.getByRole('button', { name: 'Download a copy' }).click());
  assert.ok(copy.bytes.equals(fs.readFileSync(removed)));
  assert.ok(fs.readFileSync(sample).equals(fs.readFileSync(SAMPLE)));

  const context = await browser.newContext({ offline: true, acceptDownloads: true });
  await context.route('http://brindlow.localhost/**', (r) => r.fulfill({ contentType: 'text/html', path: PAGE }));
  const own = await context.newPage();
  own.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await own.goto('http://brindlow.localhost/brindlow.html');
  const stored = () => own.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('sample.grp')).getFile();
    return Array.from(new Uint8Array(await file.arrayBuffer()));
  }).then((bytes) => Buffer.from(bytes));
  const store = (bytes) => own.evaluate(async (data) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle('sample.grp', { create: true });
    const out = await handle.createWritable();
    await out.write(new Uint8Array(data));
    await out.close();
    window.showOpenFilePicker = async () => [handle];
  }, Array.from(bytes));
  await store(fs.readFileSync(SAMPLE));
  const openedOwn = await mark('opened', own);
  await own.locator('label.button', { hasText: 'Open archive' }).click();
  await marked('opened', openedOwn, own);
  const tone = path.join(work, 'OWN-TONE.WAV');
  fs.writeFileSync(tone, 'another tone');
  const replaced = path.join(work, 'OWN-REPLACED.GRP');
  grp('update', '--as', 'TONE.WAV', '-o', replaced, SAMPLE, tone);
  const edits = await editCount(own);
  await own.getByLabel('Replace TONE.WAV').setInputFiles(tone);
  await edited(edits, own);
  const save = async (choice) => {
    const before = await mark('saves', own);
    await saveArchive(own);
    await own.getByRole('button', { name: choice }).click();
    await marked('saves', before, own);
  };
  await save('Save over sample.grp');
  assert.ok((await stored()).equals(fs.readFileSync(replaced)));
  assert.deepEqual(await said(own), [`Saved over sample.grp: ${fs.statSync(replaced).size.toLocaleString('en-US')} bytes`]);
  // The archive as opened is still there to undo to, though its file now
  // holds the edit.
  const undone = await editCount(own);
  await own.getByRole('button', { name: 'Undo' }).click();
  await edited(undone, own);
  const first = await saved(async () => {
    await saveArchive(own);
    await own.getByRole('button', { name: 'Download a copy' }).click();
  }, own);
  assert.ok(first.bytes.equals(fs.readFileSync(SAMPLE)));
  // Another program's change since: not written over.
  await store(Buffer.from('changed'));
  await save('Save over sample.grp');
  assert.deepEqual(await said(own), ['sample.grp was not saved over: it changed on the disk since the page read it, ' +
    'and saving over it would lose that change. Download a copy instead, or open it again.']);
  assert.equal((await stored()).toString(), 'changed');
  await context.close();
});

// Names holding a newline, another control byte, or a pattern's '*':
// each row control touches its own record alone, as grp does it by index.
test('a name holding a newline or a control byte: each row control takes that record alone', async () => {
  const replacement = path.join(work, 'replacement.bin');
  fs.writeFileSync(replacement, 'the new data');
  const others = 'aabbcc';
  // Last, an archive whose file name holds a newline: the page's own
  // paths are values too.
  const names = ['A.TXT\nB.TXT', 'A.TXT\rB.TXT', 'A.TXT\tB.TXT', 'A.TXT\x1bB.TXT', '*.TXT']
    .map((hostile) => ['HOSTILE.GRP', hostile]).concat([['HOST\nILE.GRP', 'A.TXT\nB.TXT']]);
  for (const [file, hostile] of names) {
    const archive = laidOut(path.join(work, file),
      [['A.TXT', 164, 2], ['B.TXT', 166, 2], [hostile, 168, 2], ['C.TXT', 170, 2]], 'aabbhhcc');
    const shown = JSON.stringify(hostile) + ' in ' + JSON.stringify(file);
    const row = () => page.locator('#records tr[aria-rowindex="4"]');
    await open(archive);
    assert.equal(await row().locator('td.number').first().textContent(), '3', shown);
    const entry = await saved(() => row().locator('button[data-save]').click());
    assert.ok(entry.bytes.equals(grp('cat', '-i', '3', archive)), 'Save ' + shown);
    for (const [control, verb, operands, act] of [
      ['Remove', ['rm', '-i', '3'], [], () => row().locator('button[data-remove]').click()],
      ['Rename', ['mv', '-i', '3'], ['D.TXT'], async () => {
        await row().locator('button[data-rename]').click();
        await page.locator('#rename input[type="text"]').fill('D.TXT');
        await page.locator('#rename button[type="submit"]').click();
      }],
      // grp update has no -i: --as takes the name whole, and the last
      // record of it is this one.
      ['Replace', ['update', '--as', hostile], [replacement],
       () => row().locator('input[data-replace]').setInputFiles(replacement)],
    ]) {
      const expected = path.join(work, 'HOSTILE-EXPECTED.GRP');
      const got = await editedAsGrp(archive, expected, verb, operands, act);
      assert.ok(got.bytes.equals(fs.readFileSync(expected)), control + ' ' + shown);
      const mine = path.join(work, 'HOSTILE-GOT.GRP');
      fs.writeFileSync(mine, got.bytes);
      assert.equal(grp('cat', mine, 'A.TXT', 'B.TXT', 'C.TXT').toString(), others, control + ' ' + shown);
      fs.rmSync(expected);
    }
    fs.rmSync(archive);
  }
  // A new name holding a NUL, which no argument to grp can: refused, not
  // cut short at it, and the archive as it was.
  const archive = laidOut(path.join(work, 'HOSTILE.GRP'), [['A.TXT', 104, 2]], 'aa');
  await open(archive);
  const n = await editCount();
  await page.getByRole('button', { name: 'Rename A.TXT' }).click();
  await page.getByLabel('New name for A.TXT').fill('D.TXT\0X');
  await page.getByRole('button', { name: 'Rename', exact: true }).click();
  await edited(n);
  assert.match(await page.textContent('#said'), /NUL/);
  const kept = await saved(() => saveArchive());
  assert.ok(kept.bytes.equals(fs.readFileSync(archive)));
});

// A file's name is no path: an added file goes in under its whole name,
// or is refused as grp refuses it, never under a piece of the name.
test('an added file of a name holding \\ or : is taken whole or refused as grp does it, in the page\'s words', async () => {
  const entries = [['A.TXT', 'aa']];
  const dir = fs.mkdtempSync(path.join(work, 'names-'));
  const cases = [['a\\b.txt'], ['x\\..\\c.txt'], ['C:d.txt'], ['e\\'], ['c.txt'], ['CON'], ['ab.'],
                 ['LONGNAME.TEXT'], ['q?.txt'], ['a.txt'], ['b.txt', 'B.TXT'],
                 ['a\\b.txt', 'x\\..\\c.txt', 'C:d.txt', 'e\\', 'c.txt']];
  // What grp says of a file it refuses, and what the page says instead.
  const rename = 'Rename the file and add it again.';
  const words = new Map([
    ['refused: brindlow would not write this name on every platform',
     'brindlow would not unpack that name on every system (a / or \\, a : or a device name such as CON). ' + rename],
    ['refused: Windows drops a trailing dot or blank: written under another name',
     'Windows drops a dot or blank at the end of a name, and would unpack it under another. ' + rename],
    ['refused: a name of more than 12 bytes does not fit a record',
     'a name of more than 12 bytes does not fit in a record. ' + rename],
    ['refused: Windows cannot create this name (one of < > " | ? * or a control byte)',
     'Windows cannot make a file of that name (one of < > " | ? * or a control character). ' + rename],
  ]);
  for (const names of cases) {
    const shown = JSON.stringify(names);
    const files = names.map((n) => {
      fs.writeFileSync(path.join(dir, n), 'data of ' + n);
      return path.join(dir, n);
    });
    const archive = made('N.GRP', entries);
    const expected = path.join(work, 'N-EXPECTED.GRP');
    let refusals = null;
    try {
      grp('add', '-o', expected, archive, ...files);
    } catch (e) {
      // Each of grp's lines, the page's for it: the file called by its
      // name (grp on POSIX shows a backslash doubled).
      const named = (text) => {
        const name = names.find((n) => text === dir + '/' + n.replaceAll('\\', '\\\\'));
        assert.ok(name !== undefined, text);
        return name;
      };
      refusals = e.stderr.toString().trim().split('\n').map((line) => {
        let m = /^grp: (.*) and (.*): refused: .*$/.exec(line);
        if (m) {
          return named(m[2]) + ' was not added: ' + named(m[1]) + ' is added with it, and the archive cannot ' +
            'hold two entries of one name (the case of letters aside). Add one of them.';
        }
        m = /^grp: (.*): already in .*$/.exec(line);
        if (m) {
          const name = named(m[1]);
          const k = entries.findIndex(([n]) => n.toLowerCase() === name.toLowerCase());
          const held = entries[k][0] === name ? '' : ', ' + entries[k][0] + ',';
          return name + ' was not added: entry ' + (k + 1) + held + ' has that name already' +
            (held ? ' (the case of letters aside)' : '') + '. Replace on that row changes its bytes.';
        }
        m = /^grp: (.*): (refused: .*)$/.exec(line);
        assert.ok(m && words.has(m[2]), line);
        return named(m[1]) + ' was not added: ' + words.get(m[2]);
      });
      refusals.push(names.length === 1 ? 'The archive is as it was.'
        : `None of the ${names.length} files was added: the archive is as it was.`);
    }
    await open(archive);
    assert.equal(await page.textContent('#entry-count'), '1 entry in the directory; brindlow writes 1 file.');
    const n = await editCount();
    await page.getByLabel('Add files').setInputFiles(files);
    await edited(n);
    const lines = await said();
    const got = await saved(() => saveArchive());
    if (refusals === null) {
      assert.ok(got.bytes.equals(fs.readFileSync(expected)), shown);
      fs.rmSync(expected);
    } else {
      assert.deepEqual(lines, refusals, shown);
      assert.ok(got.bytes.equals(fs.readFileSync(archive)), shown);
    }
    files.forEach((f) => fs.rmSync(f));
    fs.rmSync(archive);
  }
  // Names no file on the disk can hold, dropped in by a script: a NUL in
  // an added file's name, and in the archive's, refused, not cut at.
  const archive = made('N.GRP', entries);
  await open(archive);
  const n = await editCount();
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(['x'], 'B.TXT\0C.TXT'));
    const input = document.getElementById('add');
    input.files = data.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await edited(n);
  assert.match(await page.textContent('#said'), /NUL/);
  const kept = await saved(() => saveArchive());
  assert.ok(kept.bytes.equals(fs.readFileSync(archive)));
  const opened = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], 'x\0y.grp'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, fs.readFileSync(archive).toString('base64'));
  await page.waitForFunction((k) => Number(document.body.dataset.opened || 0) > k, opened);
  assert.deepEqual(await page.$$eval('#problems li', (ls) => ls.map((l) => l.textContent)),
                   ['The page cannot open a file whose name holds a NUL byte.']);
  assert.equal(await page.locator('#records tbody tr').count(), 0);
});

test('a damaged archive shows its problems, and duplicates are marked', async () => {
  // Records: a duplicate name, a name brindlow refuses, then one whose
  // data runs past the end of the file.
  const file = laidOut(path.join(work, 'BAD.GRP'),
    [['A.TXT', 164, 2], ['A.TXT', 166, 2], ['../UP', 168, 1], ['CUT.WAV', 169, 500]], 'aabbcRIFF');
  let expected = '';
  try { grp('test', file); } catch (e) { expected = e.stdout.toString(); }
  assert.match(expected, /3 problems/);
  await open(file);
  const shown = await page.textContent('#problems');
  const lines = expected.trim().split('\n');
  for (const line of lines.slice(0, -1)) assert.ok(shown.includes(line), line);
  assert.equal(await page.textContent('p.test'), lines[lines.length - 1]);
  const notes = await page.$$eval('#records tbody tr', (rows) => rows.map((r) => r.cells[4].textContent));
  assert.match(notes[0], /later entry of this name/);
  assert.match(notes[2], /name brindlow does not write/);
  assert.equal(notes[3], 'not written: brindlow stops at entry 3');
  assert.equal(await page.getByRole('button', { name: 'Save A.TXT' }).count(), 1);
  // A record brindlow does not write is removed, or renamed, alone: grp's
  // verbs with -i N.
  const refused = laidOut(path.join(work, 'REFUSED.GRP'),
    [['A.TXT', 164, 2], ['../UP', 166, 1], ['B.TXT', 167, 1], ['<i>x"&\'.TXT', 168, 1]], 'aaubm');
  // A name made of markup is shown as its characters, and makes none.
  await open(refused);
  assert.equal(await page.textContent('#records tr[aria-rowindex="5"] button.name'), '<i>x"&\'.TXT');
  assert.equal(await page.locator('#records i').count(), 0);
  assert.equal(await page.getByRole('button', { name: 'Remove <i>x"&\'.TXT' }).count(), 1);
  for (const [verb, act] of [
    [['rm', '-i', '2'], async () => page.getByRole('button', { name: 'Remove ../UP' }).click()],
    [['mv', '-i', '2'], async () => {
      await page.getByRole('button', { name: 'Rename ../UP' }).click();
      await page.getByLabel('New name for ../UP').fill('UP.TXT');
      await page.getByRole('button', { name: 'Rename', exact: true }).click();
    }],
  ]) {
    const expected = path.join(work, 'MENDED.GRP');
    try {
      grp(verb[0], ...verb.slice(1), '-o', expected, refused, ...(verb[0] === 'mv' ? ['UP.TXT'] : []));
    } catch (e) {
      assert.fail(verb.join(' ') + ': ' + e.stderr);
    }
    await open(refused);
    const n = await editCount();
    await act();
    await edited(n);
    const got = await saved(() => saveArchive());
    assert.ok(got.bytes.equals(fs.readFileSync(expected)), verb.join(' '));
    fs.rmSync(expected);
  }
  // A name of Latin-1 bytes, and a file of a name Latin-1 has no byte for:
  // the names go to the engine as the archive's bytes.
  const latin = laidOut(path.join(work, 'LATIN.GRP'), [['CAF\xc9.TXT', 104, 3], ['B.TXT', 107, 1]], 'cafb');
  const expectedRm = path.join(work, 'LATIN-RM.GRP');
  grp('rm', '-i', '1', '-o', expectedRm, latin);
  await open(latin);
  const cafe = await saved(() => page.getByRole('button', { name: 'Save CAF\u00c9.TXT' }).click());
  assert.equal(cafe.bytes.toString(), 'caf');
  const before = await editCount();
  await page.getByRole('button', { name: 'Remove CAF\u00c9.TXT' }).click();
  await edited(before);
  const removed = await saved(() => saveArchive());
  assert.ok(removed.bytes.equals(fs.readFileSync(expectedRm)));
  const far = path.join(work, 'in-far');
  fs.mkdirSync(far);
  fs.writeFileSync(path.join(far, '\u732b.TXT'), 'neko');
  const expectedAdd = path.join(work, 'LATIN-ADD.GRP');
  grp('add', '-o', expectedAdd, expectedRm, path.join(far, '\u732b.TXT'));
  const n2 = await editCount();
  await page.getByLabel('Add files').setInputFiles(path.join(far, '\u732b.TXT'));
  await edited(n2);
  const addedFar = await saved(() => saveArchive());
  assert.ok(addedFar.bytes.equals(fs.readFileSync(expectedAdd)));
  // Too short to be an archive: refused as grp refuses it, in the page's
  // words, and an empty table.
  const short = path.join(work, 'SHORT.GRP');
  fs.writeFileSync(short, 'GRP');
  assert.throws(() => grp('list', 'SHORT.GRP'), (e) => e.status === 2);
  await open(short);
  assert.equal(await page.textContent('#problems li'),
               'SHORT.GRP is no GRP archive: it holds 3 bytes, and the header alone takes 32.');
  assert.equal(await page.locator('#records tbody tr').count(), 0);
});

test('20,000 entries listed, and a 2 GiB archive open within 64 MiB', async () => {
  const many = Array.from({ length: 20000 }, (_, k) => ['F' + k + '.BIN', 'x']);
  const dir = fs.mkdtempSync(path.join(work, 'many-'));
  many.forEach(([n, b]) => fs.writeFileSync(path.join(dir, n), b));
  execFileSync(GRP, ['create', path.join(work, 'MANY.GRP'), dir], { cwd: work, stdio: 'ignore' });
  fs.rmSync(dir, { recursive: true });
  await open(path.join(work, 'MANY.GRP'));
  assert.equal(await page.getAttribute('#records', 'aria-rowcount'), '20001');
  assert.equal(await page.textContent('#entry-count'), '20,000 entries in the directory; brindlow writes 20,000 files.');
  // The rows in view are drawn, the last ones once scrolled to.
  await page.$eval('#scroller', (s) => { s.scrollTop = s.scrollHeight; });
  await page.waitForSelector('#records tr[aria-rowindex="20001"]');
  const last = await page.textContent('#records tr[aria-rowindex="20001"] button.name');
  assert.match(last, /^F\d+\.BIN$/);
  console.log('listed 20,000 entries in', await page.evaluate(() => document.body.dataset.listedMs), 'ms');
  // 2 GiB of holes behind a small directory: two entries, the last at its end.
  const big = path.join(work, 'BIG.GRP');
  const header = Buffer.alloc(44 + 60);
  header.writeInt32LE(2, 28);
  header.write('HEAD.TXT', 44, 'latin1');
  header.writeUInt32LE(104, 44 + 14);
  header.writeUInt32LE(5, 44 + 18);
  header.write('TAIL.BIN', 74, 'latin1');
  header.writeUInt32LE(2 ** 31 - 4, 74 + 14);
  header.writeUInt32LE(4, 74 + 18);
  fs.writeFileSync(big, header);
  fs.appendFileSync(big, 'head\n');
  fs.truncateSync(big, 2 ** 31);
  const fd = fs.openSync(big, 'r+');
  fs.writeSync(fd, Buffer.from('tail'), 0, 4, 2 ** 31 - 4);
  fs.closeSync(fd);
  await open(big);
  const tail = await saved(() => page.getByRole('button', { name: 'Save TAIL.BIN' }).click());
  assert.equal(tail.bytes.toString(), 'tail');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const pageHeap = metrics.find((m) => m.name === 'JSHeapUsedSize').value;
  const [worker] = page.workers();
  const wasm = await worker.evaluate(() => Module.HEAPU8.length);
  const workerMemory = wasm + await workerHeap();
  console.log('page heap', pageHeap, 'worker heap', workerMemory - wasm, 'wasm memory', wasm);
  assert.ok(pageHeap + workerMemory < 64 * 2 ** 20, `${pageHeap} + ${workerMemory}`);
});
