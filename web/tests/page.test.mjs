// The page in Debian's chromium, headless and offline, opened from the
// disk: what it saves against brindlow's files and grp's verbs on the same
// archives, a damaged archive, a 2 GiB one within its memory bound, and no
// script error anywhere. Run by CTest with PAGE, GRP, BRINDLOW and
// CHROMIUM set; exits 77 (skipped) when the browser or its driver is not
// there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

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

// An archive laid out by hand, names grp would refuse included: records
// of [name, offset, size], then the body.
function laidOut(file, records, body) {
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

async function open(file) {
  const opened = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.getByLabel('Open archive').setInputFiles(file);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, opened);
}

async function saved(click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  const to = path.join(work, 'download-' + Math.random().toString(16).slice(2));
  await download.saveAs(to);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(to) };
}

async function edited(before) {
  await page.waitForFunction((n) => Number(document.body.dataset.edits || 0) > n, before);
}

async function editCount() {
  return page.evaluate(() => Number(document.body.dataset.edits || 0));
}
// The archive the page saves after act, grp's for the same verb made from
// the same archive into expected beside it.
async function editedAsGrp(archive, expected, verb, operands, act) {
  grp(verb[0], ...verb.slice(1), '-o', expected, archive, ...operands);
  await open(archive);
  const n = await editCount();
  await act();
  await edited(n);
  return saved(() => page.getByRole('button', { name: 'Save archive' }).click());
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
  for (let k = 0; k < 8; ++k) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ||
                                         document.activeElement.textContent));
  }
  assert.deepEqual(stops, ['Open archive', 'Add files', 'Save archive', 'Records, scrolled with the arrow keys',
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

test('replace, add, remove and rename give the bytes grp\'s verbs give', async () => {
  const entries = [['README.TXT', 'read me\n'], ['TONE.WAV', 'RIFF tone'], ['LEVEL1.MAP', 'map']];
  const tone = path.join(work, 'new-tone.wav');
  fs.writeFileSync(tone, 'a longer tone than before');
  const added = path.join(work, 'NEW.TXT');
  fs.writeFileSync(added, 'new');
  const cases = [
    ['update --as', ['update', '--as', 'TONE.WAV'], [tone], async () => {
      await page.getByLabel('Replace TONE.WAV').setInputFiles(tone);
    }],
    ['add', ['add'], [added], async () => {
      await page.getByLabel('Add files').setInputFiles(added);
    }],
    ['rm', ['rm'], ['LEVEL1.MAP'], async () => {
      await page.getByRole('button', { name: 'Remove LEVEL1.MAP' }).click();
    }],
    ['mv', ['mv'], ['README.TXT', 'READ.ME'], async () => {
      await page.getByRole('button', { name: 'Rename README.TXT' }).click();
      await page.getByLabel('New name for README.TXT').fill('READ.ME');
      await page.getByRole('button', { name: 'Rename', exact: true }).click();
    }],
  ];
  for (const [what, verb, operands, act] of cases) {
    const archive = made('E.GRP', entries);
    const expected = path.join(work, 'EXPECTED.GRP');
    const got = await editedAsGrp(archive, expected, verb, operands, act);
    assert.equal(got.name, 'E.GRP', what);
    assert.ok(got.bytes.equals(fs.readFileSync(expected)), what);
    fs.rmSync(archive);
  }
  // All four, one after another, as the same verbs one after another.
  const archive = made('E.GRP', entries);
  const expected = path.join(work, 'EXPECTED.GRP');
  fs.copyFileSync(archive, expected);
  for (const [, verb, operands] of cases) grp(verb[0], ...verb.slice(1), expected, ...operands);
  await open(archive);
  for (const [, , , act] of cases) {
    const n = await editCount();
    await act();
    await edited(n);
  }
  const got = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
  assert.ok(got.bytes.equals(fs.readFileSync(expected)));
  // A name the archive cannot hold: grp's refusal shown, nothing changed.
  const n = await editCount();
  await page.getByRole('button', { name: 'Rename TONE.WAV' }).click();
  await page.getByLabel('New name for TONE.WAV').fill('BAD/NAME');
  await page.getByRole('button', { name: 'Rename', exact: true }).click();
  await edited(n);
  assert.match(await page.textContent('#said'), /BAD\/NAME/);
  const again = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
  assert.ok(again.bytes.equals(fs.readFileSync(expected)));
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
  const kept = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
  assert.ok(kept.bytes.equals(fs.readFileSync(archive)));
});

// A file's name is no path: an added file goes in under its whole name,
// or is refused as grp refuses it, never under a piece of the name.
test('an added file of a name holding \\ or : is taken whole or refused as grp does it', async () => {
  const entries = [['A.TXT', 'aa']];
  const dir = fs.mkdtempSync(path.join(work, 'names-'));
  const cases = [['a\\b.txt'], ['x\\..\\c.txt'], ['C:d.txt'], ['e\\'], ['c.txt'],
                 ['a\\b.txt', 'x\\..\\c.txt', 'C:d.txt', 'e\\', 'c.txt']];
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
      // grp's words, the file called by its name as the page shows names,
      // its bytes as they are (grp on POSIX shows a backslash doubled).
      refusals = e.stderr.toString().trim().split('\n').map((line) => {
        for (const name of names) {
          const said = 'grp: ' + dir + '/' + name.replaceAll('\\', '\\\\') + ': ';
          if (line.startsWith(said)) return name + ': ' + line.slice(said.length);
        }
        return line;
      });
    }
    await open(archive);
    const n = await editCount();
    await page.getByLabel('Add files').setInputFiles(files);
    await edited(n);
    const got = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
    if (refusals === null) {
      assert.ok(got.bytes.equals(fs.readFileSync(expected)), shown);
      fs.rmSync(expected);
    } else {
      assert.deepEqual(await page.$$eval('#said p', (ps) => ps.map((p) => p.textContent)), refusals, shown);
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
  const kept = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
  assert.ok(kept.bytes.equals(fs.readFileSync(archive)));
  const opened = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], 'x\0y.grp'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, fs.readFileSync(archive).toString('base64'));
  await page.waitForFunction((k) => Number(document.body.dataset.opened || 0) > k, opened);
  assert.deepEqual(await page.$$eval('#problems li', (ls) => ls.map((l) => l.textContent)),
                   ['refused: a name or path cannot hold a NUL byte']);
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
    const got = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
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
  const removed = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
  assert.ok(removed.bytes.equals(fs.readFileSync(expectedRm)));
  const far = path.join(work, 'in-far');
  fs.mkdirSync(far);
  fs.writeFileSync(path.join(far, '\u732b.TXT'), 'neko');
  const expectedAdd = path.join(work, 'LATIN-ADD.GRP');
  grp('add', '-o', expectedAdd, expectedRm, path.join(far, '\u732b.TXT'));
  const n2 = await editCount();
  await page.getByLabel('Add files').setInputFiles(path.join(far, '\u732b.TXT'));
  await edited(n2);
  const addedFar = await saved(() => page.getByRole('button', { name: 'Save archive' }).click());
  assert.ok(addedFar.bytes.equals(fs.readFileSync(expectedAdd)));
  // Too short to be an archive: grp's words, and an empty table.
  const short = path.join(work, 'SHORT.GRP');
  fs.writeFileSync(short, 'GRP');
  let tooShort = '';
  try { grp('list', 'SHORT.GRP'); } catch (e) { tooShort = e.stderr.toString().replace(/^grp: /, '').trim(); }
  await open(short);
  assert.equal(await page.textContent('#problems li'), tooShort);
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
