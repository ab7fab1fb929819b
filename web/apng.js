// The page's time-lapse as an animated PNG, in the chunks the native hosts' writer uses: the
// screenshot's header (640 × 350, 8-bit indexed, the EGA palette, pHYs 48 : 35), acTL looping
// for good, the first frame whole as the default image (fcTL, IDAT) for viewers without
// animation, each later one only its changed rectangle (fcTL, fdAT), one sequence count across
// them. The frames come laid out by the web host (hosts/session/timelapse_layout.h).
import { chunk, deflate, joined, pngHeader } from './png.js';

// A time-lapse is watched like a clip: it begins again after the finished picture has stood.
const PLAY_FOREVER = 0;
const DISPOSE_NONE = 0;
const BLEND_SOURCE = 0;

function words(...values) {
  const bytes = new Uint8Array(4 * values.length);
  const view = new DataView(bytes.buffer);
  values.forEach((value, i) => view.setUint32(4 * i, value));
  return bytes;
}

function frameControl(sequence, { left, top, width, height, numerator, denominator }) {
  const data = new Uint8Array(26);
  data.set(words(sequence, width, height, left, top));
  const view = new DataView(data.buffer);
  view.setUint16(20, numerator);
  view.setUint16(22, denominator);
  data[24] = DISPOSE_NONE;
  data[25] = BLEND_SOURCE;
  return chunk('fcTL', data);
}

// count: the frames; nextFrame(): the next one, { left, top, width, height, numerator,
// denominator, rows } with its rows after their filter bytes, or null when there is none.
// Resolves to the PNG's bytes.
export async function encodeTimeLapse(count, nextFrame) {
  const parts = [...pngHeader(), chunk('acTL', words(count, PLAY_FOREVER))];
  let sequence = 0;
  for (let i = 0; i < count; i++) {
    const frame = nextFrame();
    if (!frame) throw new Error('the time-lapse has a frame that cannot be read');
    parts.push(frameControl(sequence++, frame));
    const data = await deflate(frame.rows);
    if (i === 0) {
      parts.push(chunk('IDAT', data));
    } else {
      const sequenced = new Uint8Array(4 + data.length);
      sequenced.set(words(sequence++));
      sequenced.set(data, 4);
      parts.push(chunk('fdAT', sequenced));
    }
  }
  parts.push(chunk('IEND', new Uint8Array(0)));
  return joined(parts);
}
