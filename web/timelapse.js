// The bar's Time-lapse button and kavrun2.timelapse(): the run so far as an animated PNG, a frame
// every so many keys up to the page shown now, as --timelapse writes it (apng.js).
import { encodeTimeLapse } from './apng.js';
import { download } from './downloads.js';

// Before a frame's rows, in little-endian 32-bit words: left, top, width, height, and the
// delay's numerator and denominator (KvTimeLapseFrame in the web host).
const FRAME_WORDS = 6;

// The host hands out the frames of one time-lapse at a time: one waits for the one before.
let lastMade = Promise.resolve();

function frameReader(program) {
  return () => {
    const at = program._KvTimeLapseFrame();
    if (at === 0) return null;
    const heap = program.HEAPU8;
    const view = new DataView(heap.buffer, at, 4 * FRAME_WORDS);
    const [left, top, width, height, numerator, denominator] =
      Array.from({ length: FRAME_WORDS }, (_, i) => view.getUint32(4 * i, true));
    const rows = heap.slice(at + 4 * FRAME_WORDS, at + 4 * FRAME_WORDS + height * (width + 1));
    return { left, top, width, height, numerator, denominator, rows };
  };
}

// program: the running module. Resolves to the PNG's bytes.
export function timeLapse(program) {
  const made = lastMade.then(() => {
    const count = program ? program._KvTimeLapseBegin() : 0;
    if (count === 0) throw new Error('the program has not started yet');
    return encodeTimeLapse(count, frameReader(program));
  });
  lastMade = made.catch(() => {});
  return made;
}

// make(): a promise of the PNG's bytes; status: where a failure is said.
export function listenToTimeLapse({ button, make, status, canvas }) {
  button.addEventListener('click', async () => {
    try {
      const png = await make();
      const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
      download(`kavrun2-${stamp}-timelapse.png`, png, 'image/png');
    } catch (error) {
      status.textContent = `No time-lapse: ${error.message}`;
    }
    canvas.focus();
  });
}
