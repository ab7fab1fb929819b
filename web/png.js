// The page's screenshots: 8-bit indexed PNGs with the EGA palette in colour-number order. The
// exact one is 640 × 350 with a pHYs chunk of 48 : 35, so that viewers show it at 4 : 3 as the
// monitor did; the one for sharing is 4 : 3 itself, for the many programs that ignore pHYs. The
// browser's own deflate compresses them.
import { crc32 } from './crc32.js';
import { EGA_PALETTE, SCREEN } from './protocol.js';

// The picture for sharing: each screen pixel two wide, the screen's 350 rows stretched to 960.
// Output row y shows screen row floor((2y + 1) * 350 / 1920), the row nearest its middle, which is
// the row the window shows there at 1280 × 960 (and kvpic png --4x3 writes the same).
const FOUR_BY_THREE = { width: 2 * SCREEN.width, height: 960 };

// A chunk of its type (four letters) and data, with its length and CRC.
export function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

export async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The PNG's rows, each after its filter byte (0, none).
function screenRows(colours) {
  const { width, height } = SCREEN;
  const rows = new Uint8Array(height * (width + 1));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rows[y * (width + 1) + 1 + x] = colours[y * width + x] & 0x0f;
  }
  return rows;
}

function fourByThreeRows(colours) {
  const { width, height } = FOUR_BY_THREE;
  const rows = new Uint8Array(height * (width + 1));
  for (let y = 0; y < height; y++) {
    const source = Math.floor(((2 * y + 1) * SCREEN.height) / (2 * height)) * SCREEN.width;
    const row = y * (width + 1) + 1;
    for (let x = 0; x < width; x++) rows[row + x] = colours[source + (x >> 1)] & 0x0f;
  }
  return rows;
}

// The signature, IHDR, PLTE and pHYs of an 8-bit indexed PNG with the EGA palette; fourByThree
// for the picture for sharing, else the screen's 640 × 350.
export function pngHeader({ fourByThree = false } = {}) {
  const { width, height } = fourByThree ? FOUR_BY_THREE : SCREEN;
  const header = new Uint8Array(13);
  const headerView = new DataView(header.buffer);
  headerView.setUint32(0, width);
  headerView.setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);  // 8 bits a pixel, indexed, deflate, no filter, no interlace

  const palette = new Uint8Array(16 * 3);
  EGA_PALETTE.forEach((rgb, n) => palette.set([rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff], 3 * n));

  // Unit 0: the pixel's shape alone, 48 : 35 as on the monitor, or square once stretched.
  const aspect = new Uint8Array(9);
  const aspectView = new DataView(aspect.buffer);
  aspectView.setUint32(0, fourByThree ? 1 : 48);
  aspectView.setUint32(4, fourByThree ? 1 : 35);

  return [
    new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('PLTE', palette),
    chunk('pHYs', aspect),
  ];
}

// The parts of a file joined.
export function joined(parts) {
  const png = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    png.set(part, at);
    at += part.length;
  }
  return png;
}

// colours: the shown page's 640 × 350 colour numbers, row by row; fourByThree: the picture for
// sharing instead of the exact one. Resolves to the PNG's bytes.
export async function encodeScreenshot(colours, { fourByThree = false } = {}) {
  const rows = fourByThree ? fourByThreeRows(colours) : screenRows(colours);
  return joined([
    ...pngHeader({ fourByThree }),
    chunk('IDAT', await deflate(rows)),
    chunk('IEND', new Uint8Array(0)),
  ]);
}
