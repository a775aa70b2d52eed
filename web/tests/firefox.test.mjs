// The page in Firefox, headless, opened from the disk: driven through
// Firefox's own remote protocol (Marionette), which needs no driver to be
// installed. The sample opened, an entry previewed and saved, one edit
// saved, held to brindlow's file and grp's bytes. Run by CTest with PAGE,
// GRP, BRINDLOW and SAMPLE set; exits 77 (skipped) without Firefox.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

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
  firefox = spawn(FIREFOX, ['--headless', '--marionette', '--no-remote', '--profile', profile],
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
  await run("document.getElementById('save-archive').click()");
  assert.ok((await downloaded('sample.grp')).equals(fs.readFileSync(path.join(work, 'EXPECTED.GRP'))));
  assert.equal(await run('return document.body.dataset.scriptError || null'), null);
});
