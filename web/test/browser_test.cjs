// The browser test of the web player (scripts/test_web.sh runs it): Debian's chromium, headless,
// driven by puppeteer-core, loads the page served from 127.0.0.1 and checks
//  - the deterministic mode: every captured frame (PNG file) and the sound track (audio.wav)
//    equal, byte for byte (the sound: see sampleShare), the native player's --headless --fps F
//    --capture of the same run
//    (each run named on the command line: page query and native capture folder);
//  - a show dropped onto the page as a folder of ordinary files (--drop): played in the
//    deterministic mode and compared with the native capture of that folder in the same way;
//  - the show in real time: frames advance, the sound clock advances, Space jumps to the next
//    event (the engine's log shows an event the clock had not reached), Escape ends the show
//    and brings back the start screen;
//  - no console error and no page error anywhere.
//
//   node browser_test.cjs --chromium PATH --puppeteer DIR --base URL [--compare QUERY NATIVE_DIR]...
//                         [--base URL [--compare QUERY NATIVE_DIR]...] [--drop QUERY FOLDER NATIVE_DIR]...
//                         [--realtime] [--bench QUERY OUT.json]
// Each --compare and --drop opens the page at the --base given before it; --realtime and --bench
// at the last.
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const zlib = require('zlib');

function parse(argv) {
  const o = { compares: [], realtime: false, bench: [] };
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--chromium') o.chromium = argv[++i];
    else if (a === '--puppeteer') o.puppeteer = argv[++i];
    else if (a === '--base') o.base = argv[++i];
    else if (a === '--compare') o.compares.push({ base: o.base, query: argv[++i], native: argv[++i] });
    else if (a === '--drop') o.compares.push({ base: o.base, query: argv[++i], drop: argv[++i], native: argv[++i] });
    else if (a === '--bench') o.bench.push({ query: argv[++i], out: argv[++i] });
    else if (a === '--realtime') o.realtime = true;
    else throw new Error('unknown argument ' + a);
  }
  return o;
}

const options = parse(process.argv);
// The sound is not yet byte for byte (see README): this share of its samples may differ from the
// native mix, by one step. Frames must be equal.
const sampleShare = 0.001;
const puppeteer = require(path.resolve(options.puppeteer));
const failures = [];
const browserRuns = new Map();  // native folder -> the first browser run compared with it
function fail(text) {
  failures.push(text);
  console.log('FAIL ' + text);
}
function pass(text) { console.log('ok   ' + text); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The pixels of an 8-bit RGB or RGBA PNG without interlace (what the captures write).
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('unexpected PNG kind');
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride, up = row - stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[row + x - channels] : 0, b = y > 0 ? out[up + x] : 0;
      const c = x >= channels && y > 0 ? out[up + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[row + x] = v & 255;
    }
  }
  return { width, height, channels, pixels: out };
}

function sha256File(file) { return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'); }

async function openPage(browser, query, label, base) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
    if (process.env.ZYN_WEB_TEST_VERBOSE) console.log('  [page] ' + m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  await page.goto((base || options.base) + query, { waitUntil: 'load' });
  return { page, errors, label };
}

function checkErrors(p) {
  if (p.errors.length) fail(p.label + ': console errors: ' + p.errors.slice(0, 5).join(' | '));
  else pass(p.label + ': no console errors');
}

async function waitFor(page, expression, timeoutMs) {
  await page.waitForFunction(expression, { timeout: timeoutMs, polling: 100 });
}

// The bytes of a file the page captured.
async function pageFile(page, name) {
  const b64 = await page.evaluate((n) => {
    const bytes = self.zynFiles[n];
    let text = '';
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return btoa(text);
  }, name);
  return Buffer.from(b64, 'base64');
}

// The 16-bit samples of a WAV file's data chunk.
function wavSamples(bytes) {
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('latin1', at, at + 4), length = bytes.readUInt32LE(at + 4);
    if (id === 'data') {
      const data = bytes.subarray(at + 8, at + 8 + length);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length - (data.length & 1)));
    }
    at += 8 + length + (length & 1);
  }
  return new Int16Array(0);
}

// Drops the files of folder onto the page as a viewer drops them (a drop event whose data
// transfer holds them).
async function dropFolder(page, folder) {
  const files = fs.readdirSync(folder).filter((n) => fs.statSync(path.join(folder, n)).isFile())
    .map((n) => [n, fs.readFileSync(path.join(folder, n)).toString('base64')]);
  await waitFor(page, 'self.zynPage && !self.zynPage.status().running && self.zynPage.status().startShown', 60000);
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, b64] of list) {
      const text = atob(b64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      transfer.items.add(new File([bytes], name));
    }
    dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
  return files.length;
}

async function compare(browser, query, nativeDir, base, drop) {
  const p = await openPage(browser, query, query, base);
  if (drop) console.log('     ' + query + ': dropped ' + (await dropFolder(p.page, drop)) + ' files of ' + drop);
  await waitFor(p.page, 'self.zynResult !== undefined', 900000);
  const result = await p.page.evaluate(() => self.zynResult);
  const label = query + ' (' + (result.isolated ? result.threads + ' threads, isolated' : 'one thread') + ')';
  const natives = fs.readdirSync(nativeDir).filter((n) => /^frame_\d+\.png$/.test(n)).sort();
  if (result.status !== 0) fail(label + ': exit status ' + result.status);
  if (result.frames.length !== natives.length) {
    fail(label + ': ' + result.frames.length + ' frames, the native capture has ' + natives.length);
  }
  // Frame by frame: the same bytes, or (reported) how many pixels differ and by how much.
  let identical = 0, worstPixels = 0, worstFrame = -1, maxDelta = 0, differing = 0;
  const count = Math.min(natives.length, result.frames.length);
  for (let i = 0; i < count; i++) {
    const nativeBytes = fs.readFileSync(path.join(nativeDir, natives[i]));
    if (crypto.createHash('sha256').update(nativeBytes).digest('hex') === result.frames[i]) {
      identical++;
      continue;
    }
    differing++;
    const a = decodePng(nativeBytes), b = decodePng(await pageFile(p.page, natives[i]));
    if (a.width !== b.width || a.height !== b.height || a.channels !== b.channels) {
      fail(label + ': frame ' + i + ' is ' + b.width + 'x' + b.height + ', natively ' + a.width + 'x' + a.height);
      continue;
    }
    let pixels = 0;
    for (let k = 0; k < a.pixels.length; k += a.channels) {
      let d = 0;
      for (let c = 0; c < a.channels; c++) d = Math.max(d, Math.abs(a.pixels[k + c] - b.pixels[k + c]));
      if (d) pixels++;
      if (d > maxDelta) maxDelta = d;
    }
    if (pixels > worstPixels) {
      worstPixels = pixels;
      worstFrame = i;
      // The browser's frame that differs most goes beside the native capture, for a look.
      fs.writeFileSync(path.join(nativeDir, '..', path.basename(nativeDir) + '-web-worst.png'), await pageFile(p.page, natives[i]));
    }
  }
  const first = count ? decodePng(fs.readFileSync(path.join(nativeDir, natives[0]))) : { width: 1, height: 1 };
  const frameArea = first.width * first.height;
  console.log('     ' + label + ': ' + identical + ' of ' + count + ' frames byte for byte equal' +
    (differing ? '; ' + differing + ' differ, at most ' + worstPixels + ' pixels (' + (100 * worstPixels / frameArea).toFixed(3) +
      ' %, frame ' + worstFrame + ') by at most ' + maxDelta : ''));
  if (identical === count && count === natives.length) pass(label + ': all ' + count + ' frames equal the native capture byte for byte');
  else if (differing) {
    fail(label + ': frames differ from the native capture (the browser\'s worst beside it: ' +
      path.basename(nativeDir) + '-web-worst.png)');
  }
  // The sound track, byte for byte; when it differs, by how many samples and how much.
  const nativeWav = fs.readFileSync(path.join(nativeDir, 'audio.wav'));
  if (result.audio === crypto.createHash('sha256').update(nativeWav).digest('hex')) {
    pass(label + ': audio.wav equals the native mix byte for byte');
  } else {
    const a = wavSamples(nativeWav), b = wavSamples(await pageFile(p.page, 'audio.wav'));
    let samples = 0, delta = 0;
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
      const d = Math.abs(a[i] - b[i]);
      if (d) samples++;
      if (d > delta) delta = d;
    }
    const text = label + ': audio.wav: ' + b.length + ' samples (natively ' + a.length + '), ' + samples + ' differ, by at most ' + delta;
    if (a.length !== b.length || samples > a.length * sampleShare || delta > 1) fail(text);
    else pass(text + ', within the tolerance');
  }
  // Builds (SIMD, scalar, threads) compared on the same run must agree with each other exactly.
  const earlier = browserRuns.get(nativeDir);
  if (earlier) {
    const same = earlier.frames.length === result.frames.length && earlier.frames.every((h, i) => h === result.frames[i]) &&
      earlier.audio === result.audio;
    if (same) pass(label + ': frames and sound equal those of ' + earlier.label + ' byte for byte');
    else fail(label + ': frames or sound differ from those of ' + earlier.label);
  } else {
    browserRuns.set(nativeDir, { label, frames: result.frames, audio: result.audio });
  }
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
    // A whole show in the deterministic mode waits longer than the default three minutes.
    protocolTimeout: 1800000,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--mute-audio',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
  try {
    for (const c of options.compares) await compare(browser, c.query, c.native, c.base, c.drop);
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
