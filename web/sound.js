// The PC's speaker, as square waves of Web Audio. A running audio context costs the browser's
// audio service CPU even while silent, so there is one only while tones sound: it is made or
// resumed for a tone, and suspended once the last tone has ended, or at once when muted.
const REST_AFTER_MS = 500;  // how long the context outlives the last tone
const LOUDNESS = 0.08;      // the PC speaker was loud; a square wave is loud enough quietly

export class Sound {
  #muted;
  #gestured = false;
  #audio = null;
  #sounding = new Set();
  #end = 0;  // where the last tone ends, in the context's time
  #rest = null;

  constructor({ muted = false } = {}) {
    this.#muted = muted;
  }

  get muted() {
    return this.#muted;
  }

  set muted(value) {
    this.#muted = Boolean(value);
    if (this.#muted) this.#suspend();
  }

  // Browsers let a page sound only after a gesture; tones before then are kept silent, never
  // waited for. A gesture is only noted here: the context waits for a tone.
  listen(target) {
    const noted = () => { this.#gestured = true; };
    target.addEventListener('keydown', noted, { capture: true });
    target.addEventListener('pointerdown', noted, { capture: true });
  }

  tone(hertz, seconds) {
    if (this.#muted || !this.#gestured || hertz <= 0 || hertz >= 20000) return;
    const audio = this.#context();
    if (!audio) return;
    // Also when it is running still: a suspend asked for a moment ago may not have come yet.
    audio.resume().catch(() => {});
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = hertz;
    gain.gain.value = LOUDNESS;
    oscillator.connect(gain).connect(audio.destination);
    // While a resume is on its way the context's time stands still: a tone asked for meanwhile
    // follows the one before it instead of sounding over it.
    const start = Math.max(audio.currentTime, this.#end);
    this.#end = start + seconds;
    oscillator.start(start);
    oscillator.stop(this.#end);
    this.#sounding.add(oscillator);
    oscillator.onended = () => {
      this.#sounding.delete(oscillator);
      oscillator.disconnect();
    };
    clearTimeout(this.#rest);
    this.#rest = setTimeout(() => this.#suspend(),
                            (this.#end - audio.currentTime) * 1000 + REST_AFTER_MS);
  }

  #context() {
    if (this.#audio === null && window.AudioContext) this.#audio = new AudioContext();
    return this.#audio;
  }

  #suspend() {
    clearTimeout(this.#rest);
    this.#rest = null;
    if (this.#audio === null) return;
    // A tone cut short by the mute must not sound its rest at the next resume.
    for (const oscillator of this.#sounding) oscillator.stop();
    this.#sounding.clear();
    this.#end = 0;
    this.#audio.suspend().catch(() => {});
  }
}
