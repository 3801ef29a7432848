// The page around the web player: loading the show's archives (with a progress bar), the start
// screen (resolution, "Loop Demo", full screen), the canvas the player draws into, the keys,
// the sound device (an AudioWorklet, zyn_audio.js) and the deterministic mode the browser test
// and the benchmark use. Each show runs in a fresh instance of the player; when it ends
// (Escape, or the show's own end) the page returns to the start screen.
//
// Query parameters: show=URL (a folder holding demo.paq and sound.paq; default: this one;
// show=drop: no show until one is dropped onto the page or opened with the folder button),
// threads=N (drawing threads; 1 without cross-origin isolation), fps=F&frames=N (deterministic
// mode: N frames at F per second, captured like the native --headless --fps F --capture, with
// mode=WxH, start=T; bench=1 times the frames without capturing), autostart=1 (no start screen),
// build=scalar (the player without WebAssembly SIMD, when built), log=1 (the engine's log).
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const isolated = self.crossOriginIsolated === true;
  const cores = Math.max(1, Math.min(64, navigator.hardwareConcurrency || 1));
  const wantThreads = params.has('threads') ? Math.max(1, Math.min(64, parseInt(params.get('threads'), 10) || 1)) : cores;
  // build=scalar: the build without WebAssembly SIMD (made for the test), on one thread.
  const scalar = params.get('build') === 'scalar';
  const threads = isolated && !scalar ? wantThreads : 1;
  const playerScript = scalar ? 'player-scalar.js' : isolated ? 'player-mt.js' : 'player.js';

  // DirectInput scan codes of the keys the show and the player use, by KeyboardEvent.code.
  const scanCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
    Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E,
    Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
    KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
    ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23,
    KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A,
    Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32,
    Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38,
    Space: 0x39, CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A,
    Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50,
    Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, F11: 0x57, F12: 0x58, NumpadEnter: 0x9C,
    ControlRight: 0x9D, NumpadDivide: 0xB5, AltRight: 0xB8, Home: 0xC7, ArrowUp: 0xC8, PageUp: 0xC9,
    ArrowLeft: 0xCB, ArrowRight: 0xCD, End: 0xCF, ArrowDown: 0xD0, PageDown: 0xD1, Insert: 0xD2,
    Delete: 0xD3,
  };

  // ---- the sound device -------------------------------------------------------------------
  const audio = {
    context: null,
    node: null,
    rate: 44100,
    start: 0,
    ratio: 1,
    isOpen: false,
    // Made on the start gesture (browsers allow sound only after one).
    async prepare() {
      if (!this.context) {
        this.context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
        await this.context.audioWorklet.addModule('zyn_audio.js');
        this.node = new AudioWorkletNode(this.context, 'zyn-ring', { numberOfInputs: 0, outputChannelCount: [2] });
        this.node.connect(this.context.destination);
      }
      if (this.context.state !== 'running') await this.context.resume().catch(() => {});
    },
    available() { return this.context !== null && this.context.state !== 'closed'; },
    contextFrame() { return this.context.currentTime * this.context.sampleRate; },
    open(rate, channels) {
      if (!this.available()) return false;
      this.rate = rate;
      this.ratio = rate / this.context.sampleRate;
      this.start = Math.ceil(this.contextFrame());
      this.isOpen = true;
      this.node.port.postMessage({ type: 'open', start: this.start, ratio: this.ratio, channels });
      return true;
    },
    // Frames of the open ring the context has played: the device position.
    played() {
      if (!this.isOpen) return 0;
      return Math.max(0, (this.contextFrame() - this.start) * this.ratio);
    },
    send(samples, channels, first) {
      this.node.port.postMessage({ type: 'data', samples: Int16Array.from(samples), channels, first });
    },
    close() {
      this.isOpen = false;
      if (this.node) this.node.port.postMessage({ type: 'close' });
    },
  };

  // ---- the screen, keys and control ------------------------------------------------------
  const canvas = $('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  let image = null;
  const keys = [];
  let running = null;  // the show's state while one runs
  const stats = { framesShown: 0, frameTimes: [], firstFrameAt: 0 };

  const page = {
    openScreen(width, height) {
      canvas.width = width;
      canvas.height = height;
      image = new ImageData(width, height);
      document.body.classList.add('playing');
    },
    show(pixels, width, height) {
      if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
      image.data.set(pixels);
      context2d.putImageData(image, 0, 0);
      if (stats.framesShown++ === 0) stats.firstFrameAt = performance.now();
    },
    closeScreen() {},
    nextKey() { return keys.length ? keys.shift() : 0; },
    showCursor(shown) { canvas.style.cursor = shown ? 'default' : 'none'; },
    displayWidth() { return Math.round(screen.width * (devicePixelRatio || 1)); },
    displayHeight() { return Math.round(screen.height * (devicePixelRatio || 1)); },
    message(title, text) {
      $('message').textContent = title + ': ' + text;
      console.warn(title + ': ' + text);
    },
    frameTime(ms) { if (running && running.timed) stats.frameTimes.push(ms); },
    // After a frame: the next animation frame (the browser draws the canvas meanwhile). In a
    // wait: one turn of the event loop.
    yieldControl(kind, wakeUp) {
      // The player's end (exit) arrives here as its ExitStatus: the page has had onExit.
      const resume = () => {
        try {
          wakeUp();
        } catch (e) {
          if (!(e && (e.name === 'ExitStatus' || e === 'unwind'))) throw e;
        }
      };
      if (kind === 0 && !document.hidden) requestAnimationFrame(resume);
      else setTimeout(resume, 0);
    },
  };

  addEventListener('keydown', (e) => {
    if (running && running.interactive) {
      const code = scanCodes[e.code];
      if (code !== undefined) {
        e.preventDefault();
        if (!e.repeat) keys.push(0x10000 | code);
      }
      return;
    }
    if (!running && !$('start').hidden && !e.repeat && e.code !== 'Escape' && !e.ctrlKey && !e.altKey && !e.metaKey &&
        !(e.target instanceof HTMLSelectElement) && !(e.target instanceof HTMLInputElement)) {
      e.preventDefault();
      startFromScreen();
    }
  });
  addEventListener('keyup', (e) => {
    if (!running || !running.interactive) return;
    const code = scanCodes[e.code];
    if (code !== undefined) {
      e.preventDefault();
      keys.push(code);
    }
  });

  // ---- loading ---------------------------------------------------------------------------
  function setProgress(done, total, text) {
    $('progress').hidden = false;
    $('progress-bar').style.width = total > 0 ? (100 * done / total).toFixed(1) + '%' : '0%';
    $('progress-text').textContent = text;
  }

  async function fetchWithProgress(url, name, state) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
    const length = Number(response.headers.get('Content-Length')) || 0;
    state.total += length;
    const reader = response.body.getReader();
    const parts = [];
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      received += value.length;
      state.done += value.length;
      setProgress(state.done, state.total, 'loading ' + name + ' ' + (state.done / 1048576).toFixed(1) + ' MB');
    }
    const data = new Uint8Array(received);
    let at = 0;
    for (const p of parts) {
      data.set(p, at);
      at += p.length;
    }
    return data;
  }

  // The show's folder from ?show= (http or https, relative to this page), else this folder.
  function showBase() {
    const given = params.get('show');
    if (!given) return new URL('./', location.href);
    const url = new URL(given.endsWith('/') ? given : given + '/', location.href);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error('show: only http and https addresses');
    return url;
  }

  // The show to play: the files of its data folder ([name, bytes] pairs: the two archives, or a
  // show's folder of ordinary files, which the player reads as it reads plain files beside the
  // archives) and a name for the start screen.
  let show = null;
  async function loadArchives() {
    const base = showBase();
    const state = { done: 0, total: 0 };
    const [demo, sound] = await Promise.all([
      fetchWithProgress(new URL('demo.paq', base), 'demo.paq', state),
      fetchWithProgress(new URL('sound.paq', base), 'sound.paq', state),
    ]);
    $('progress').hidden = true;
    return { files: [['demo.paq', demo], ['sound.paq', sound]], name: base.href };
  }

  let factory = null;
  function loadPlayerScript() {
    if (factory) return Promise.resolve(factory);
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = playerScript;
      script.onload = () => {
        factory = self.createZynPlayer;
        resolve(factory);
      };
      script.onerror = () => reject(new Error('cannot load ' + playerScript));
      document.head.appendChild(script);
    });
  }

  // ---- running a show ----------------------------------------------------------------------
  // Runs the player with args on the show's files; resolves with its exit status and the files of
  // /capture (deterministic mode).
  async function runPlayer(args, options) {
    const create = await loadPlayerScript();
    stats.framesShown = 0;
    stats.frameTimes = [];
    running = { interactive: options.interactive, timed: options.timed };
    keys.length = 0;
    let finished;
    const ended = new Promise((resolve) => { finished = resolve; });
    const module = await create({
      zynPage: page,
      zynAudio: audio,
      print: (text) => console.log(text),
      printErr: (text) => console.log(text),
      onExit: (status) => finished(status),
      // ?log=1: the engine's log (ZYNOUT) is kept and offered as zynPage.log when the show ends.
      preRun: [(m) => { if (params.get('log') === '1') m.ENV.ZYNOUT = '/log.txt'; }],
      locateFile: (path) => new URL(path, location.href).href,
      mainScriptUrlOrBlob: new URL(playerScript, location.href).href,
    });
    module.FS.mkdir('/show');
    for (const [name, bytes] of show.files) module.FS.writeFile('/show/' + name, bytes);
    module.FS.mkdir('/capture');
    try {
      module.callMain(args);
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) throw e;
      finished(e.status);
    }
    const status = await ended;
    if (params.get('log') === '1') {
      try {
        self.zynPage.log = new TextDecoder().decode(module.FS.readFile('/log.txt'));
      } catch (e) {
        self.zynPage.log = '';
      }
    }
    const files = {};
    if (options.collect) {
      for (const name of module.FS.readdir('/capture')) {
        if (name !== '.' && name !== '..') files[name] = module.FS.readFile('/capture/' + name);
      }
    }
    running = null;
    return { status, files };
  }

  async function sha256(bytes) {
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // The deterministic mode: what the native --headless --fps F --frames N [--capture DIR] does.
  async function runDeterministic() {
    const bench = params.get('bench') === '1';
    const args = ['--headless', '--data', '/show', '--fps', params.get('fps'), '--threads', String(threads)];
    if (params.has('frames')) args.push('--frames', params.get('frames'));
    if (params.has('mode')) args.push('--mode', params.get('mode'));
    if (params.has('start')) args.push('--start', params.get('start'));
    if (!bench) args.push('--capture', '/capture/');
    $('start').hidden = true;
    $('message').textContent = 'deterministic run: ' + args.join(' ');
    const { status, files } = await runPlayer(args, { interactive: false, timed: true, collect: !bench });
    const names = Object.keys(files).sort();
    const result = { status, threads, isolated, frames: [], audio: null, frameTimes: stats.frameTimes };
    for (const name of names) {
      const hash = await sha256(files[name]);
      if (name === 'audio.wav') result.audio = hash;
      else result.frames.push(hash);
    }
    self.zynFiles = files;  // the captured files themselves, for a test to keep what differs
    self.zynResult = result;
    $('message').textContent = 'finished: status ' + status + ', ' + result.frames.length + ' frames';
  }

  async function startShow() {
    const mode = $('mode').value;
    const args = ['--data', '/show', '--no-setup', '--threads', String(threads)];
    if (mode) args.push('--mode', mode);
    if ($('loop').checked) args.push('--loop');
    // Full screen needs the viewer's own click or key (not autostart).
    if ($('fullscreen').checked && params.get('autostart') !== '1' && document.documentElement.requestFullscreen) {
      await $('stage').requestFullscreen().catch(() => {});
    }
    await audio.prepare();
    $('start').hidden = true;
    $('message').textContent = '';
    const { status } = await runPlayer(args, { interactive: true, timed: false, collect: false });
    if (document.fullscreenElement) await document.exitFullscreen().catch(() => {});
    document.body.classList.remove('playing');
    $('start').hidden = false;
    if (status !== 0) $('message').textContent = 'The show ended with status ' + status + '.';
  }

  let starting = false;
  function startFromScreen() {
    if (starting || running || !show) return;
    starting = true;
    startShow().catch((e) => page.message('error', String(e && e.message || e))).finally(() => { starting = false; });
  }

  // ---- dropping a show ---------------------------------------------------------------------
  // A show comes as its two archives (demo.paq and sound.paq) or as its folder of ordinary files
  // (final.scr, lyrics.txt, scenes, objects, pictures, tunes: what makeshow builds the archives
  // from), dropped onto the page as a folder or as files, or chosen with the folder button. Only
  // the folder's own files count (no subfolders); hidden files are left out, as makeshow does.
  const fileLimit = 4096;

  function entryFile(entry) { return new Promise((resolve, reject) => entry.file(resolve, reject)); }
  async function folderFiles(folder) {
    const reader = folder.createReader();
    const files = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) return files;
      for (const entry of batch) if (entry.isFile && files.length < fileLimit) files.push(await entryFile(entry));
    }
  }
  async function droppedFiles(transfer) {
    const entries = [...transfer.items].map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    if (entries.length === 1 && entries[0] && entries[0].isDirectory) return { files: await folderFiles(entries[0]), name: entries[0].name };
    return { files: [...transfer.files], name: '' };
  }

  // The dropped files as the show's data folder, or null after a message.
  async function takeShow(files, folderName) {
    const taken = new Map();
    for (const file of files) {
      const name = file.name;
      if (!name || name.startsWith('.') || /[\/\\\0]/.test(name) || taken.has(name.toLowerCase())) continue;
      taken.set(name.toLowerCase(), file);
    }
    const archivesGiven = taken.has('demo.paq') && taken.has('sound.paq');
    if (!archivesGiven && !taken.has('final.scr')) {
      page.message('drop', 'drop a show: its demo.paq and sound.paq, or its folder (final.scr, lyrics.txt and the files they name)');
      return null;
    }
    const loaded = [];
    let done = 0;
    for (const file of taken.values()) {
      setProgress(done, taken.size, 'reading ' + file.name);
      loaded.push([file.name, new Uint8Array(await file.arrayBuffer())]);
      done++;
    }
    $('progress').hidden = true;
    const what = archivesGiven && taken.size === 2 ? 'demo.paq and sound.paq' : taken.size + ' files';
    return { files: loaded, name: 'the dropped show' + (folderName ? ' "' + folderName + '"' : '') + ' (' + what + ')' };
  }

  async function playDropped(files, folderName) {
    if (running || starting) return;
    const taken = await takeShow(files, folderName);
    if (!taken) return;
    show = taken;
    $('show-name').textContent = show.name;
    $('message').textContent = '';
    if (params.has('fps')) await runDeterministic();
    else startFromScreen();
  }

  addEventListener('dragover', (e) => { e.preventDefault(); });
  addEventListener('drop', (e) => {
    e.preventDefault();
    if (running) return;
    droppedFiles(e.dataTransfer).then(({ files, name }) => playDropped(files, name))
      .catch((error) => page.message('drop', String(error && error.message || error)));
  });

  // ---- start ---------------------------------------------------------------------------------
  function fillModes() {
    const select = $('mode');
    const sizes = [[320, 240], [512, 384], [640, 480], [800, 600], [1024, 768], [1280, 960], [1600, 1200]];
    const h = Math.floor(Math.min(page.displayHeight(), page.displayWidth() * 3 / 4) / 12) * 12;
    if (h >= 12 && !sizes.some((s) => s[1] === h)) sizes.push([h / 3 * 4, h]);
    for (const [w, hh] of sizes) {
      const option = document.createElement('option');
      option.value = w + 'x' + hh;
      option.textContent = w + ' x ' + hh + (hh === h ? ' (this screen)' : '');
      if (w === 512) option.selected = true;
      select.appendChild(option);
    }
  }

  self.zynPage = {
    stats,
    audio,
    // Seconds since the show's first frame was shown.
    showSeconds: () => (stats.framesShown ? (performance.now() - stats.firstFrameAt) / 1000 : 0),
    status: () => ({ running: running !== null, framesShown: stats.framesShown, played: audio.played(), startShown: !$('start').hidden }) };

  async function main() {
    fillModes();
    $('threads').textContent = isolated ? threads + ' drawing thread' + (threads > 1 ? 's' : '') : 'one thread (the page is not cross-origin isolated)';
    $('start-button').addEventListener('click', startFromScreen);
    $('stage').addEventListener('dblclick', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else $('stage').requestFullscreen().catch(() => {});
    });
    $('folder').addEventListener('change', () => {
      const chosen = [...$('folder').files];
      // A chosen folder's files carry their path below it: only the folder's own files count.
      const own = chosen.filter((f) => !f.webkitRelativePath || f.webkitRelativePath.split('/').length <= 2);
      const name = chosen.length && chosen[0].webkitRelativePath ? chosen[0].webkitRelativePath.split('/')[0] : '';
      $('folder').value = '';
      playDropped(own, name).catch((error) => page.message('folder', String(error && error.message || error)));
    });
    if (params.get('show') === 'drop') {
      await loadPlayerScript();
      $('show-name').textContent = 'no show yet: drop one here';
      $('start').hidden = false;
      return;
    }
    try {
      [show] = await Promise.all([loadArchives(), loadPlayerScript()]);
      $('show-name').textContent = show.name;
    } catch (e) {
      $('progress').hidden = true;
      page.message('loading', String(e && e.message || e));
      return;
    }
    if (params.has('fps')) {
      await runDeterministic();
      return;
    }
    $('start').hidden = false;
    if (params.get('autostart') === '1') startFromScreen();
  }
  main();
})();
