// A zip archive of files as they are (stored, not compressed), so that a full-screen set leaves
// the page as one download and comes back out of any unzip byte for byte.
import { crc32 } from './crc32.js';

const LOCAL_HEADER = 0x04034b50;
const CENTRAL_HEADER = 0x02014b50;
const END_OF_CENTRAL = 0x06054b50;
const VERSION = 10;  // 1.0: stored files, no folders
const UTF8_NAME = 0x0800;

// The time as MS-DOS writes it in a directory entry: local time, in two-second steps, from 1980.
function dosTime(when) {
  const year = Math.min(Math.max(when.getFullYear(), 1980), 2107);
  return {
    time: (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate(),
  };
}

// files: [{ name, bytes }], each name as the folder has it. Returns the archive's bytes.
export function zipStored(files, when = new Date()) {
  const { time, date } = dosTime(when);
  const encoder = new TextEncoder();
  const entries = files.map(({ name, bytes }) => {
    const encoded = encoder.encode(name);
    return {
      name: encoded,
      bytes,
      crc: crc32(bytes),
      // A name beyond ASCII says that it is UTF-8, as the folder's names are.
      flags: encoded.some((b) => b >= 0x80) ? UTF8_NAME : 0,
    };
  });
  const localSize = entries.reduce((sum, e) => sum + 30 + e.name.length + e.bytes.length, 0);
  const centralSize = entries.reduce((sum, e) => sum + 46 + e.name.length, 0);
  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (value) => {
    view.setUint16(at, value, true);
    at += 2;
  };
  const u32 = (value) => {
    view.setUint32(at, value, true);
    at += 4;
  };
  const put = (bytes) => {
    out.set(bytes, at);
    at += bytes.length;
  };
  // What the local header and the central directory both say of a file, from its version on.
  const common = (entry) => {
    u16(VERSION);
    u16(entry.flags);
    u16(0);  // stored
    u16(time);
    u16(date);
    u32(entry.crc);
    u32(entry.bytes.length);
    u32(entry.bytes.length);
    u16(entry.name.length);
    u16(0);  // no extra field
  };

  for (const entry of entries) {
    entry.offset = at;
    u32(LOCAL_HEADER);
    common(entry);
    put(entry.name);
    put(entry.bytes);
  }
  const centralOffset = at;
  for (const entry of entries) {
    u32(CENTRAL_HEADER);
    u16(VERSION);  // made by: MS-DOS attributes, version 1.0
    common(entry);
    u16(0);  // no comment
    u16(0);  // disk 0
    u16(0);  // internal attributes
    u32(0);  // external attributes
    u32(entry.offset);
    put(entry.name);
  }
  u32(END_OF_CENTRAL);
  u16(0);
  u16(0);
  u16(entries.length);
  u16(entries.length);
  u32(centralSize);
  u32(centralOffset);
  u16(0);  // no comment
  return out;
}
