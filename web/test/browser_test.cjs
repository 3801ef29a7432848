// The browser test of the web player (scripts/test_web.sh runs it): Debian's chromium, headless,
// driven by puppeteer-core, loads the page served from 127.0.0.1 and checks
//  - the deterministic mode: every captured frame (PNG file) and the sound track (audio.wav)
//    equal, byte for byte, the native player's --headless --fps F --capture of the same run
//    (each run named on the command line: page query and native capture folder);
//  - the show in real time: frames advance, the sound clock advances, Space jumps to the next
//    event (the engine's log shows an event the clock had not reached), Escape ends the show
//    and brings back the start screen;
//  - no console error and no page error anywhere.
//
//   node browser_test.cjs --chromium PATH --puppeteer DIR --base URL [--compare QUERY NATIVE_DIR]...
//                         [--realtime] [--bench QUERY OUT.json]
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

function parse(argv) {
  const o = { compares: [], realtime: false, bench: [] };
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--chromium') o.chromium = argv[++i];
    else if (a === '--puppeteer') o.puppeteer = argv[++i];
    else if (a === '--base') o.base = argv[++i];
    else if (a === '--compare') o.compares.push({ query: argv[++i], native: argv[++i] });
    else if (a === '--bench') o.bench.push({ query: argv[++i], out: argv[++i] });
    else if (a === '--realtime') o.realtime = true;
    else throw new Error('unknown argument ' + a);
  }
  return o;
}

const options = parse(process.argv);
const puppeteer = require(path.resolve(options.puppeteer));
const failures = [];
function fail(text) {
  failures.push(text);
  console.log('FAIL ' + text);
}
function pass(text) { console.log('ok   ' + text); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function sha256File(file) { return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'); }

async function openPage(browser, query, label) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
    if (process.env.ZYN_WEB_TEST_VERBOSE) console.log('  [page] ' + m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  await page.goto(options.base + query, { waitUntil: 'load' });
  return { page, errors, label };
}

function checkErrors(p) {
  if (p.errors.length) fail(p.label + ': console errors: ' + p.errors.slice(0, 5).join(' | '));
  else pass(p.label + ': no console errors');
}

async function waitFor(page, expression, timeoutMs) {
  await page.waitForFunction(expression, { timeout: timeoutMs, polling: 100 });
}

async function compare(browser, query, nativeDir) {
  const p = await openPage(browser, query, query);
  await waitFor(p.page, 'self.zynResult !== undefined', 600000);
  const result = await p.page.evaluate(() => self.zynResult);
  const label = query + ' (' + (result.isolated ? result.threads + ' threads, isolated' : 'one thread') + ')';
  const natives = fs.readdirSync(nativeDir).filter((n) => /^frame_\d+\.png$/.test(n)).sort();
  if (result.status !== 0) fail(label + ': exit status ' + result.status);
  if (result.frames.length !== natives.length) {
    fail(label + ': ' + result.frames.length + ' frames, the native capture has ' + natives.length);
  }
  let differing = 0, first = -1;
  for (let i = 0; i < Math.min(natives.length, result.frames.length); i++) {
    if (sha256File(path.join(nativeDir, natives[i])) !== result.frames[i]) {
      differing++;
      if (first < 0) first = i;
    }
  }
  if (result.frames.length !== natives.length) {
    // said above
  } else if (differing) {
    // The browser's first differing frame and its sound track go beside the native capture.
    const keep = async (name, to) => {
      const b64 = await p.page.evaluate((n) => {
        const bytes = self.zynFiles[n];
        let text = '';
        for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
        return btoa(text);
      }, name);
      fs.writeFileSync(to, Buffer.from(b64, 'base64'));
    };
    await keep(natives[first], path.join(nativeDir, '..', path.basename(nativeDir) + '-web-' + natives[first]));
    await keep('audio.wav', path.join(nativeDir, '..', path.basename(nativeDir) + '-web-audio.wav'));
    fail(label + ': ' + differing + ' of ' + natives.length + ' frames differ, the first is frame ' + first);
  } else pass(label + ': ' + natives.length + ' frames equal the native capture');
  if (result.audio !== sha256File(path.join(nativeDir, 'audio.wav'))) fail(label + ': audio.wav differs from the native mix');
  else pass(label + ': audio.wav equals the native mix');
  checkErrors(p);
  await p.page.close();
}

async function realtime(browser) {
  const p = await openPage(browser, '?autostart=1&log=1', 'real time');
  const page = p.page;
  const status = () => page.evaluate(() => self.zynPage.status());
  await waitFor(page, 'self.zynPage && self.zynPage.status().framesShown > 0', 60000);
  const a = await status();
  await sleep(2000);
  const b = await status();
  if (b.framesShown > a.framesShown + 10) pass('real time: frames advance (' + (b.framesShown - a.framesShown) + ' in 2 s)');
  else fail('real time: frames do not advance (' + a.framesShown + ' then ' + b.framesShown + ')');
  if (b.played > a.played + 44100 / 2) pass('real time: the sound clock advances (' + Math.round(b.played - a.played) + ' frames in 2 s)');
  else fail('real time: the sound clock does not advance (' + a.played + ' then ' + b.played + ')');
  // Space: the show jumps to each next event at once.
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Space');
    await sleep(150);
  }
  await sleep(500);
  const elapsed = await page.evaluate(() => self.zynPage.showSeconds());
  await page.keyboard.press('Escape');
  try {
    await waitFor(page, '!self.zynPage.status().running && self.zynPage.status().startShown', 20000);
    pass('real time: Escape ends the show and shows the start screen');
  } catch (e) {
    fail('real time: Escape did not bring back the start screen');
  }
  const log = await page.evaluate(() => self.zynPage.log || '');
  const times = [...log.matchAll(/memory after event \d+ \([a-z]+\) : \d+ \(time: (\d+)\)/g)].map((m) => Number(m[1]) / 24);
  const latest = times.length ? Math.max(...times) : 0;
  if (latest > elapsed + 1) pass('real time: Space jumped to event time ' + latest.toFixed(1) + ' s after ' + elapsed.toFixed(1) + ' s');
  else fail('real time: Space did not jump ahead (latest event ' + latest.toFixed(1) + ' s, ' + elapsed.toFixed(1) + ' s played)');
  checkErrors(p);
  await page.close();
}

async function bench(browser, query, out) {
  const p = await openPage(browser, query, 'bench ' + query);
  await waitFor(p.page, 'self.zynResult !== undefined', 1800000);
  const result = await p.page.evaluate(() => self.zynResult);
  fs.writeFileSync(out, JSON.stringify({ query, threads: result.threads, isolated: result.isolated, status: result.status,
    frameTimes: result.frameTimes }));
  checkErrors(p);
  await p.page.close();
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--mute-audio',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
  try {
    for (const c of options.compares) await compare(browser, c.query, c.native);
    if (options.realtime) await realtime(browser);
    for (const b of options.bench) await bench(browser, b.query, b.out);
  } catch (e) {
    fail('the test stopped: ' + (e && e.stack || e));
  } finally {
    await browser.close();
  }
  if (failures.length) {
    console.log(failures.length + ' browser check(s) failed');
    process.exit(1);
  }
  console.log('all browser checks passed');
}
main();
