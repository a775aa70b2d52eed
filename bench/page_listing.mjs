// The page's rows of the benchmark: the page opened from the disk in
// chromium, headless, and an archive opened in it some times; prints the
// load time and each listing's time (the archive chosen to the table
// shown), in ms, as one JSON line. Usage: node page_listing.mjs PAGE ARCHIVE TIMES
import { createRequire } from 'node:module';
import path from 'node:path';
import url from 'node:url';

const here = path.dirname(url.fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'web', 'package.json'));
const { chromium } = require('playwright-core');
const [page, archive, times] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
const tab = await browser.newPage();
const started = Date.now();
await tab.goto('file://' + page, { waitUntil: 'load' });
const loaded = Date.now() - started;
const listed = [];
for (let k = 0; k < Number(times); ++k) {
  await tab.setInputFiles('#open', archive);
  await tab.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, k);
  listed.push(Number(await tab.evaluate(() => document.body.dataset.listedMs)));
}
await browser.close();
console.log(JSON.stringify({ loaded, listed }));
