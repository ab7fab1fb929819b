// The page's screenshot: a 640 × 350 8-bit indexed PNG with the EGA palette in colour-number
// order and a pHYs chunk of 48 : 35, so that viewers show it at 4 : 3 as the monitor did. The
// browser's own deflate compresses it.

import { EGA_PALETTE, SCREEN } from './protocol.js';

const WIDTH = SCREEN.width;
const HEIGHT = SCREEN.height;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// colours: the shown page's 640 × 350 colour numbers, row by row. Resolves to the PNG's bytes.
export async function encodeScreenshot(colours) {
  const header = new Uint8Array(13);
  const headerView = new DataView(header.buffer);
  headerView.setUint32(0, WIDTH);
  headerView.setUint32(4, HEIGHT);
  header.set([8, 3, 0, 0, 0], 8);  // 8 bits a pixel, indexed, deflate, no filter, no interlace

  const palette = new Uint8Array(16 * 3);
  EGA_PALETTE.forEach((rgb, n) => palette.set([rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff], 3 * n));

  const aspect = new Uint8Array(9);
  const aspectView = new DataView(aspect.buffer);
  aspectView.setUint32(0, 48);
  aspectView.setUint32(4, 35);  // unit 0: the ratio alone

  const rows = new Uint8Array(HEIGHT * (WIDTH + 1));
  for (let y = 0; y < HEIGHT; y++) {
    rows[y * (WIDTH + 1)] = 0;  // no filter
    for (let x = 0; x < WIDTH; x++) rows[y * (WIDTH + 1) + 1 + x] = colours[y * WIDTH + x] & 0x0f;
  }

  const parts = [
    new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('PLTE', palette),
    chunk('pHYs', aspect),
    chunk('IDAT', await deflate(rows)),
    chunk('IEND', new Uint8Array(0)),
  ];
  const png = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    png.set(part, at);
    at += part.length;
  }
  return png;
}
