// The page's sound device, on the audio thread: a store of the frames the player sent, each
// with its frame number, played at its place on the audio context's timeline. Frame k of the
// open ring sounds at context frame start + k / ratio; a frame that arrives after its time has
// passed is never played, and a frame that has not arrived is silence, so the sound never
// drifts from the player's clock (the context's frames played).
class ZynRing extends AudioWorkletProcessor {
  constructor() {
    super();
    this.size = 1 << 18;  // frames kept: about six seconds at 44100 Hz
    this.left = new Float32Array(this.size);
    this.right = new Float32Array(this.size);
    this.open = false;
    this.start = 0;
    this.ratio = 1;
    this.written = 0;  // frames [written - size, written) are in the store
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(m) {
    if (m.type === 'open') {
      this.open = true;
      this.start = m.start;
      this.ratio = m.ratio;
      this.written = 0;
      this.left.fill(0);
      this.right.fill(0);
    } else if (m.type === 'close') {
      this.open = false;
    } else if (m.type === 'data' && this.open) {
      const s = m.samples, channels = m.channels, mask = this.size - 1;
      const frames = s.length / channels;
      for (let j = 0; j < frames; j++) {
        const at = (m.first + j) & mask;
        const l = s[j * channels] / 32768;
        this.left[at] = l;
        this.right[at] = channels === 2 ? s[j * channels + 1] / 32768 : l;
      }
      if (m.first + frames > this.written) this.written = m.first + frames;
    }
  }

  sample(store, k) {
    if (k < 0 || k >= this.written || k < this.written - this.size) return 0;
    return store[k & (this.size - 1)];
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    for (let i = 0; i < n; i++) {
      let l = 0, r = 0;
      if (this.open) {
        // currentFrame is the context frame of this block's first sample.
        const position = (currentFrame + i - this.start) * this.ratio;
        const k = Math.floor(position), t = position - k;
        if (t === 0) {
          l = this.sample(this.left, k);
          r = this.sample(this.right, k);
        } else {
          l = this.sample(this.left, k) * (1 - t) + this.sample(this.left, k + 1) * t;
          r = this.sample(this.right, k) * (1 - t) + this.sample(this.right, k + 1) * t;
        }
      }
      out[0][i] = l;
      if (out.length > 1) out[1][i] = r;
    }
    return true;
  }
}

registerProcessor('zyn-ring', ZynRing);
