// The page in Firefox, headless, opened from the disk: driven through
// Firefox's own remote protocol (Marionette), which needs no driver to be
// installed. The sample opened, an entry previewed and saved, edits said,
// undone and redone, saved, held to brindlow's file and grp's bytes; the
// question before unsaved edits are lost; the filter and the order of the
// table; the layout at 1280 and 360 px, with screenshots under
// build/web/screenshots. Firefox has no File System Access: Save archive
// downloads. Run by CTest with PAGE, GRP, BRINDLOW and SAMPLE set; exits
// 77 (skipped) without Firefox.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { laidOut, layoutArchive, layoutFaults, layoutWidths } from './shared.mjs';

const { PAGE, GRP, BRINDLOW, SAMPLE } = process.env;
// The page is held to the native tools: without them there is nothing to
// hold it to.
for (const tool of [GRP, BRINDLOW]) {
  if (!tool || !fs.existsSync(tool)) {
    console.error(`no ${tool}: build the native tools first (cmake --workflow --preset test)`);
    process.exit(1);
  }
}
const FIREFOX = process.env.FIREFOX ||
  ['/usr/bin/firefox-esr', '/usr/bin/firefox'].find((f) => fs.existsSync(f));
if (!FIREFOX) {
  console.log('skipped: no Firefox (Debian: firefox-esr)');
  process.exit(77);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-firefox-'));
const downloads = path.join(work, 'downloads');
const profile = path.join(work, 'profile');
let firefox;
let socket;

// Marionette: each message "LENGTH:JSON", a command [0, id, name, params]
// answered by [1, id, error, result].
let pending = Buffer.alloc(0);
let waiter = null;
function nextMessage() {
  return new Promise((resolve) => {
    const take = () => {
      const colon = pending.indexOf(':');
      if (colon < 0) return false;
      const length = Number(pending.subarray(0, colon).toString());
      if (pending.length < colon + 1 + length) return false;
      const body = pending.subarray(colon + 1, colon + 1 + length);
      pending = pending.subarray(colon + 1 + length);
      resolve(JSON.parse(body.toString()));
      return true;
    };
    if (!take()) waiter = take;
  });
}
let nextId = 1;
async function command(name, params = {}) {
  const body = Buffer.from(JSON.stringify([0, nextId++, name, params]));
  socket.write(body.length + ':');
  socket.write(body);
  const [, , error, result] = await nextMessage();
  if (error) throw new Error(name + ': ' + JSON.stringify(error));
  return result;
}
const run = async (script, args = []) => (await command('WebDriver:ExecuteScript', { script, args })).value;
// Waits in the page for script to return something true: it is run again
// at each change of the document, so the wait ends with the change itself.
async function until(script, args = []) {
  const waiting = `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const check = function () { ${script} };
    const observer = new MutationObserver(look);
    function look() {
      const v = check.apply(null, args);
      if (v) { observer.disconnect(); done(v); }
      return v;
    }
    if (!look()) observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });`;
  return (await command('WebDriver:ExecuteAsyncScript', { script: waiting, args })).value;
}
// Resolves with what found returns once it returns something true, asked
// again at each change in folder.
function inFolder(folder, found) {
  return new Promise((resolve) => {
    const watcher = fs.watch(folder, look);
    function look() {
      const v = found();
      if (v) {
        watcher.close();
        resolve(v);
      }
    }
    look();
  });
}
// Firefox fills NAME.part and then renames it to NAME (where an empty
// NAME may stand in the while): a download is whole once NAME has bytes
// and no .part is beside it.
async function downloaded(name) {
  const file = path.join(downloads, name);
  const bytes = await inFolder(downloads, () =>
    !fs.existsSync(file + '.part') && fs.existsSync(file) && fs.statSync(file).size > 0 &&
    fs.readFileSync(file));
  fs.rmSync(file);
  return bytes;
}
async function openArchive(file) {
  const opened = await run('return Number(document.body.dataset.opened || 0)');
  const input = (await command('WebDriver:FindElement', { using: 'css selector', value: '#open' })).value;
  await command('WebDriver:ElementSendKeys', { id: Object.values(input)[0], text: file });
  await until('return Number(document.body.dataset.opened || 0) > arguments[0]', [opened]);
}

// Marks the page counts up (document.body.dataset), controls, keys, and
// the page's lines.
const mark = (key) => run('return Number(document.body.dataset[arguments[0]] || 0)', [key]);
const marked = (key, n) => until('return Number(document.body.dataset[arguments[0]] || 0) > arguments[1]', [key, n]);
const click = (selector) => run('document.querySelector(arguments[0]).click()', [selector]);
const said = () => run("return Array.from(document.querySelectorAll('#said p'), (p) => p.textContent)");
async function sendFile(selector, file) {
  const input = (await command('WebDriver:FindElement', { using: 'css selector', value: selector })).value;
  await command('WebDriver:ElementSendKeys', { id: Object.values(input)[0], text: file });
}
// A key with Control (and Shift) held, as the keyboard sends it.
async function chord(key, shift) {
  const held = shift ? ['\uE009', '\uE008'] : ['\uE009'];
  const actions = [...held.map((value) => ({ type: 'keyDown', value })), { type: 'keyDown', value: key },
                   { type: 'keyUp', value: key }, ...held.reverse().map((value) => ({ type: 'keyUp', value }))];
  await command('WebDriver:PerformActions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await command('WebDriver:ReleaseActions');
}
async function edit(selector) {
  const n = await mark('edits');
  await click(selector);
  await marked('edits', n);
}
async function savedArchive(name) {
  await click('#save-archive');
  return downloaded(name);
}

before(async () => {
  fs.mkdirSync(downloads);
  fs.mkdirSync(profile);
  // Downloads land in one folder, unasked; nothing is fetched from anywhere.
  fs.writeFileSync(path.join(profile, 'user.js'), [
    ['browser.download.folderList', 2], ['browser.download.dir', downloads],
    ['browser.download.useDownloadDir', true], ['browser.download.always_ask_before_handling_new_types', false],
    ['network.proxy.type', 0], ['app.update.enabled', false], ['browser.shell.checkDefaultBrowser', false],
    ['datareporting.policy.dataSubmissionEnabled', false], ['toolkit.telemetry.enabled', false],
    ['marionette.port', 0],
  ].map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});`).join('\n') + '\n');
  firefox = spawn(FIREFOX, ['--headless', '--marionette', '--remote-allow-system-access', '--no-remote', '--profile', profile],
                  { stdio: 'ignore' });
  // The port it took, from the profile, once Firefox has written it there.
  const active = path.join(profile, 'MarionetteActivePort');
  const port = await Promise.race([
    inFolder(profile, () => fs.existsSync(active) && Number(fs.readFileSync(active, 'utf8').trim())),
    new Promise((resolve) => firefox.once('exit', () => resolve(0))),
  ]);
  assert.ok(port, 'Firefox started no Marionette');
  socket = net.connect(port, '127.0.0.1');
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    if (waiter && waiter()) waiter = null;
  });
  await nextMessage();  // the greeting
  await command('WebDriver:NewSession', { capabilities: {} });
  await command('WebDriver:Navigate', { url: 'file://' + PAGE });
});

after(async () => {
  await command('WebDriver:DeleteSession').catch(() => {});
  socket?.destroy();
  firefox?.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

test('in Firefox: the sample opened, previewed, saved and edited as grp edits it', async () => {
  const sample = path.join(work, 'sample.grp');
  fs.copyFileSync(SAMPLE, sample);
  execFileSync(BRINDLOW, ['sample.grp'], { cwd: work, stdio: 'ignore' });
  await openArchive(sample);
  assert.match(await run("return document.getElementById('summary').textContent"),
               /5 entries, 13,300 bytes of data: all is well/);
  await run("document.querySelector('button[data-select=\"1\"]').click()");
  assert.match(await until("var k = document.getElementById('preview-kind'); return k && k.textContent"),
               /^WAVE 8-bit mono 11025 Hz/);
  await run("document.querySelector('button[data-save=\"1\"]').click()");
  assert.ok((await downloaded('TONE.WAV')).equals(fs.readFileSync(path.join(work, 'sample', 'TONE.WAV'))));
  // Remove TONE.WAV, then the archive saved: grp rm's bytes.
  execFileSync(GRP, ['rm', '-o', 'EXPECTED.GRP', 'sample.grp', 'TONE.WAV'], { cwd: work });
  const edits = await run('return Number(document.body.dataset.edits || 0)');
  await run("document.querySelector('button[data-remove=\"1\"]').click()");
  await until('return Number(document.body.dataset.edits || 0) > arguments[0]', [edits]);
  assert.deepEqual(await said(), ['Removed TONE.WAV: 5,556 bytes']);
  await run("document.getElementById('save-archive').click()");
  assert.ok((await downloaded('sample.grp')).equals(fs.readFileSync(path.join(work, 'EXPECTED.GRP'))));
  assert.equal(await run('return document.body.dataset.scriptError || null'), null);
});

test('in Firefox: undo and redo, by key and by button, each step grp\'s bytes', async () => {
  const steps = [fs.readFileSync(SAMPLE)];
  const step = path.join(work, 'STEP.GRP');
  fs.copyFileSync(SAMPLE, step);
  for (const name of ['TONE.WAV', 'CHIME.WAV']) {
    execFileSync(GRP, ['rm', step, name]);
    steps.push(fs.readFileSync(step));
  }
  await openArchive(path.join(work, 'sample.grp'));
  await edit('button[aria-label="Remove TONE.WAV"]');
  await edit('button[aria-label="Remove CHIME.WAV"]');
  for (const [act, line, at] of [
    [() => chord('z', false), 'Undid "Removed CHIME.WAV: 2,800 bytes"', 1],
    [() => click('#undo'), 'Undid "Removed TONE.WAV: 5,556 bytes"', 0],
    [() => chord('Z', true), 'Redid "Removed TONE.WAV: 5,556 bytes"', 1],
    [() => click('#redo'), 'Redid "Removed CHIME.WAV: 2,800 bytes"', 2],
  ]) {
    const n = await mark('edits');
    await act();
    await marked('edits', n);
    assert.deepEqual(await said(), [line]);
    assert.ok((await savedArchive('sample.grp')).equals(steps[at]), line);
  }
});

test('in Firefox: edits not saved are asked about before another archive opens, and warned of before the page is left', async () => {
  const other = laidOut(path.join(work, 'OTHER.GRP'), [['B.TXT', 74, 1]], 'b');
  await openArchive(path.join(work, 'sample.grp'));
  // The page asks the browser to warn when it is left with edits not saved.
  const warns = () => run("const e = new Event('beforeunload', { cancelable: true }); dispatchEvent(e); return e.defaultPrevented");
  assert.equal(await warns(), false);
  await edit('button[aria-label="Remove TONE.WAV"]');
  assert.equal(await warns(), true);
  for (const [answer, shown] of [['keep', 'sample.grp'], ['open', 'OTHER.GRP']]) {
    const opened = await mark('opened');
    await sendFile('#open', other);
    assert.equal(await until("var d = document.getElementById('choice'); return d.open && d.textContent"),
                 'The edits to sample.grp are not saved. Open OTHER.GRP and leave them?' +
                 'Open OTHER.GRPKeep editing sample.grp');
    await click(`#choice button[value="${answer}"]`);
    if (answer === 'open') await marked('opened', opened);
    assert.equal(await until("return !document.getElementById('choice').open && document.querySelector('#summary h2').textContent"), shown);
  }
  assert.equal(await warns(), false);
});

test('in Firefox: the filter takes grp\'s patterns, and a column sorts both ways', async () => {
  const archive = laidOut(path.join(work, 'SORT.GRP'),
    [['b.txt', 194, 3], ['TONE.WAV', 197, 1], ['A.TXT', 198, 4], ['a.txt', 202, 2], ['CHIME.WAV', 204, 5]], 'bbbtaaaaaaccccc');
  await openArchive(archive);
  const rows = () => run("return Array.from(document.querySelectorAll('#records tbody tr[data-row]'), (tr) => Number(tr.cells[0].textContent))");
  for (const pattern of ['*.WAV', 'a*', '?.TXT', '']) {
    const listed = execFileSync(GRP, ['list', '-l', archive, ...(pattern ? [pattern] : [])]).toString();
    const numbers = listed.split('\n').filter((l) => /^\d+ +\d+ +\d+ /.test(l)).map((l) => Number(l.split(/ +/)[0]));
    const n = await mark('views');
    await run("const f = document.getElementById('filter'); f.value = arguments[0]; f.dispatchEvent(new Event('input', { bubbles: true }))", [pattern]);
    await marked('views', n);
    assert.deepEqual(await rows(), numbers, pattern);
  }
  for (const [order, expected] of [['ascending', [2, 4, 1, 3, 5]], ['descending', [5, 3, 1, 4, 2]]]) {
    const n = await mark('views');
    await click('button[data-sort="size"]');
    await marked('views', n);
    assert.equal(await run('return document.querySelector(\'th[data-key="size"]\').getAttribute("aria-sort")'), order);
    assert.deepEqual(await rows(), expected, order);
  }
});

// A window whose page is width CSS px wide. Firefox makes no window
// narrower than 500 px: a narrow one is had as on a phone, two device
// pixels to a CSS pixel, the page zoomed as its user would zoom it
// (through the browser's chrome).
async function viewport(width) {
  const zoom = width < 500 ? 2 : 1;
  await command('Marionette:SetContext', { value: 'chrome' });
  await run('gBrowser.selectedBrowser.browsingContext.fullZoom = arguments[0]', [zoom]);
  await command('Marionette:SetContext', { value: 'content' });
  await command('WebDriver:SetWindowRect', { width: width * zoom, height: 800 * zoom });
  const frame = await run('return outerWidth - innerWidth');
  if (frame !== 0) await command('WebDriver:SetWindowRect', { width: (width + frame) * zoom, height: 800 * zoom });
  assert.equal(await run('return innerWidth'), width);
}

test('in Firefox: at 1280 and 360 px every control is in reach and nothing is cut, the header stays in view, the hex is whole', async () => {
  const shots = path.join(path.dirname(PAGE), 'screenshots');
  fs.mkdirSync(shots, { recursive: true });
  await openArchive(layoutArchive(path.join(work, 'LAYOUT.GRP')));
  for (const [width, perLine] of layoutWidths) {
    await viewport(width);
    await click('button[data-select="0"]');
    await until(`var pre = document.getElementById('preview-hex');
      return pre && pre.textContent.split('\\n')[1].startsWith(arguments[0])`, [perLine.toString(16).padStart(4, '0')]);
    assert.deepEqual(await run(`return (${layoutFaults.toString()})()`), [], width + ' px');
    const shot = await command('WebDriver:TakeScreenshot', { full: false });
    fs.writeFileSync(path.join(shots, `firefox-${width}.png`), Buffer.from(shot.value, 'base64'));
  }
  await viewport(1280);
});
