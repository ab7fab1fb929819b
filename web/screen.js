// The canvas that shows the program's screen: one canvas pixel per screen pixel, shown at the
// largest 4 : 3 that fits, in the page or in full screen, so that no column of the screen is
// lost at any device pixel ratio.
import { SCREEN } from './protocol.js';

// The page's own height around the picture: its margins and gaps, and the focus ring's room on
// each side, in CSS pixels.
const MARGINS = 16;
const RING = 5;
const SMALLEST_WIDTH = 160;

// How the screen is shown in an area of width × height device pixels:
// - 'screen': the canvas itself, scaled by CSS to a whole number of device pixels per column;
// - 'sharp': a display canvas of the device's pixels, drawn from the screen without smoothing, so
//   that every column takes one device pixel or more (where a whole number would leave the
//   picture much smaller than the area, on a phone's dense screen);
// - 'smooth': a display canvas narrower than the screen, smoothed, so that a column shares its
//   device pixels with its neighbours rather than vanishing.
// dpr: device pixels per CSS pixel. Returns { width, height, via } in device pixels.
export function shownSize(width, height, dpr) {
  const fit = Math.max(SMALLEST_WIDTH * dpr, Math.floor(Math.min(width, (height * 4) / 3)));
  const whole = Math.floor(fit / SCREEN.width);
  // Device pixels that can be seen one by one want the whole multiple; dense ones the size.
  if (whole >= 1 && (dpr < 2 || whole * SCREEN.width >= fit * 0.75)) {
    return { width: whole * SCREEN.width, height: (whole * SCREEN.width * 3) / 4, via: 'screen' };
  }
  const via = fit >= SCREEN.width ? 'sharp' : 'smooth';
  return { width: fit, height: Math.round((fit * 3) / 4), via };
}

// How a row of `from` cells is shown in `to` cells: for each of the `to`, the cells it takes
// from (first, count) with their shares of it, in one list (weights). Shrunk, each shown cell is
// the average of the area it covers, so that every cell of the row counts in one at least by
// half its width; grown, each shown cell is its nearest cell.
function shares(from, to) {
  const first = new Int32Array(to);
  const count = new Int32Array(to);
  const weights = [];
  const scale = from / to;
  for (let cell = 0; cell < to; cell++) {
    first[cell] = Math.floor(cell * scale);
    if (scale <= 1) {
      first[cell] = Math.floor((cell + 0.5) * scale);
      count[cell] = 1;
      weights.push(1);
      continue;
    }
    const start = cell * scale;
    const end = Math.min(from, (cell + 1) * scale);
    for (let source = first[cell]; source < end; source++) {
      weights.push((Math.min(end, source + 1) - Math.max(start, source)) / scale);
      count[cell] += 1;
    }
  }
  return { first, count, weights: Float32Array.from(weights) };
}

// The screen's RGBA bytes shrunk into image, by the shares of its columns and its rows.
function shrink(rgba, image, columns, rows, across) {
  const { width, height, data } = image;
  for (let y = 0; y < SCREEN.height; y++) {
    let weight = 0;
    for (let x = 0; x < width; x++) {
      let r = 0;
      let g = 0;
      let b = 0;
      for (let n = 0; n < columns.count[x]; n++) {
        const share = columns.weights[weight++];
        const at = 4 * (y * SCREEN.width + columns.first[x] + n);
        r += share * rgba[at];
        g += share * rgba[at + 1];
        b += share * rgba[at + 2];
      }
      const to = 3 * (y * width + x);
      across[to] = r;
      across[to + 1] = g;
      across[to + 2] = b;
    }
  }
  let weight = 0;
  for (let y = 0; y < height; y++) {
    const first = rows.first[y];
    const count = rows.count[y];
    for (let x = 0; x < width; x++) {
      let r = 0;
      let g = 0;
      let b = 0;
      for (let n = 0; n < count; n++) {
        const share = rows.weights[weight + n];
        const at = 3 * ((first + n) * width + x);
        r += share * across[at];
        g += share * across[at + 1];
        b += share * across[at + 2];
      }
      const to = 4 * (y * width + x);
      data[to] = r;
      data[to + 1] = g;
      data[to + 2] = b;
      data[to + 3] = 255;
    }
    weight += count;
  }
}

export class Screen {
  // The shown page's colour numbers, for the screenshot.
  shownColours = new Uint8Array(SCREEN.width * SCREEN.height);
  #canvas;
  #context;
  #shown;
  #shownContext;
  #picture;
  #stage;
  #above;
  #stacked;
  #via = 'screen';
  #shrunk = null;  // what a smooth display canvas is drawn with: its image and shares
  #firstFrameSeen = false;

  // canvas: #screen; shown: the display canvas; picture: what holds both, sized to the picture.
  // above: the elements of the picture's column that it leaves room for; stacked: the one
  // that must stay on screen when it stands below the picture (the on-screen keys of a phone).
  constructor({ canvas, shown, picture, stage, above, stacked }) {
    this.#canvas = canvas;
    this.#context = canvas.getContext('2d', { alpha: false });
    this.#shown = shown;
    this.#shownContext = shown.getContext('2d', { alpha: false });
    this.#picture = picture;
    this.#stage = stage;
    this.#above = above;
    this.#stacked = stacked;
  }

  listen() {
    // A zoom changes the device pixel ratio, and fires resize too.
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
    if (this.#via !== 'screen') this.#drawShown(rgba);
    if (!this.#firstFrameSeen) {
      this.#firstFrameSeen = true;
      performance.mark('kavrun2-first-frame');
    }
  }

  // The largest 4 : 3 picture that fits the window beside or above the keys (or the whole screen).
  fit() {
    const dpr = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === this.#stage;
    let width = window.innerWidth;
    let height = window.innerHeight;
    if (!full) {
      width = this.#stage.clientWidth - 2 * RING;
      const keys = this.#stacked.getBoundingClientRect();
      const below = keys.left < this.#stage.getBoundingClientRect().right;
      const column = below ? [...this.#above, this.#stacked] : this.#above;
      const taken = column.reduce((sum, element) => sum + element.offsetHeight, 0);
      height -= taken + MARGINS + 2 * RING;
    }
    const size = shownSize(width * dpr, Math.max(120, height) * dpr, dpr);
    this.#via = size.via;
    this.#picture.style.width = `${size.width / dpr}px`;
    this.#picture.style.height = `${size.height / dpr}px`;
    this.#picture.dataset.via = size.via;
    this.#shown.hidden = size.via === 'screen';
    if (size.via === 'screen') return;
    this.#shown.width = size.width;
    this.#shown.height = size.height;
    this.#shrunk = size.via !== 'smooth' ? null : {
      image: new ImageData(size.width, size.height),
      columns: shares(SCREEN.width, size.width),
      rows: shares(SCREEN.height, size.height),
      across: new Float32Array(3 * size.width * SCREEN.height),
    };
    this.#drawShown(this.#context.getImageData(0, 0, SCREEN.width, SCREEN.height).data);
  }

  // The browser's own smoothing may skip a column when it shrinks; the display canvas is drawn
  // here then.
  #drawShown(rgba) {
    const context = this.#shownContext;
    if (this.#shrunk) {
      const { image, columns, rows, across } = this.#shrunk;
      shrink(rgba, image, columns, rows, across);
      context.putImageData(image, 0, 0);
    } else {
      context.imageSmoothingEnabled = false;
      context.drawImage(this.#canvas, 0, 0, this.#shown.width, this.#shown.height);
    }
  }

  toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      this.#stage.requestFullscreen().catch(() => {});
    }
  }
}
