// The PC's speaker, as square waves of Web Audio.
export class Sound {
  muted;
  #audio = null;

  constructor({ muted = false } = {}) {
    this.muted = muted;
  }

  // Browsers let a page sound only after a gesture; tones before then are kept silent, never
  // waited for.
  listen(target) {
    const start = () => this.#start();
    target.addEventListener('keydown', start, { capture: true });
    target.addEventListener('pointerdown', start, { capture: true });
  }

  #start() {
    if (this.#audio === null && window.AudioContext) this.#audio = new AudioContext();
    if (this.#audio && this.#audio.state === 'suspended') this.#audio.resume().catch(() => {});
  }

  tone(hertz, seconds) {
    const audio = this.#audio;
    if (this.muted || !audio || audio.state !== 'running' || hertz <= 0 || hertz >= 20000) return;
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = hertz;
    gain.gain.value = 0.08;  // the PC speaker was loud; a square wave is loud enough quietly
    oscillator.connect(gain).connect(audio.destination);
    const start = audio.currentTime;
    oscillator.start(start);
    oscillator.stop(start + seconds);
  }
}
