// The canvas that shows the program's screen: one canvas pixel per screen pixel, shown at the
// largest 4 : 3 that fits, in the page or in full screen.
import { SCREEN } from './protocol.js';

export class Screen {
  // The shown page's colour numbers, for the screenshot.
  shownColours = new Uint8Array(SCREEN.width * SCREEN.height);
  #canvas;
  #context;
  #stage;
  #above;
  #firstFrameSeen = false;

  // above: the elements outside the stage that the picture leaves room for.
  constructor({ canvas, stage, above }) {
    this.#canvas = canvas;
    this.#context = canvas.getContext('2d', { alpha: false });
    this.#stage = stage;
    this.#above = above;
  }

  listen() {
    window.addEventListener('resize', () => this.fit());
    document.addEventListener('fullscreenchange', () => {
      this.fit();
      this.#canvas.focus();
    });
    this.#canvas.addEventListener('pointerdown', () => this.#canvas.focus());
  }

  // rgba: the canvas's bytes; colours: the same page as colour numbers.
  present(rgba, colours) {
    const image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length),
                                SCREEN.width, SCREEN.height);
    this.#context.putImageData(image, 0, 0);
    this.shownColours.set(colours);
    if (!this.#firstFrameSeen) {
      this.#firstFrameSeen = true;
      performance.mark('kavrun2-first-frame');
    }
  }

  // The largest 4 : 3 picture that fits the window above the buttons (or the whole screen).
  fit() {
    const full = document.fullscreenElement === this.#stage;
    const width = full ? window.innerWidth : this.#stage.clientWidth;
    const reserved = full ? 0
      : this.#above.reduce((sum, element) => sum + element.offsetHeight, 0) + 16;
    const height = Math.max(120, window.innerHeight - reserved);
    const shownWidth = Math.max(160, Math.floor(Math.min(width, (height * 4) / 3)));
    this.#canvas.style.width = `${shownWidth}px`;
    this.#canvas.style.height = `${Math.floor((shownWidth * 3) / 4)}px`;
  }

  toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      this.#stage.requestFullscreen().catch(() => {});
    }
  }
}
