// A shared session as the fragment of a link carries it: the record (the keys the program took and
// its clock readings, as --record writes them) and the name and bytes of every file the session
// loaded, in a small container of ours, deflated and base64url-coded without padding. A link
// comes from anyone, so reading one checks every length against what is left and every name as
// an upload's, and gives up at the first fault with the reason.
import { quotedName, refusal } from './names.js';

// A link's characters at most, the page's address included: the browsers' own limits are higher,
// but a link longer than this is no longer one to paste into a message.
export const LINK_MOST = 1 << 20;
// What a link may unpack to at most: a long session with a few full-screen sets is a few MiB, and
// a link of 1 MiB that unpacks to more than this is a deflate bomb.
const UNPACKED_MOST = 32 << 20;
const FILES_MOST = 1000;
// "KVRS", then the container's version.
const MAGIC = [0x4b, 0x56, 0x52, 0x53];
const VERSION = 1;

export class LinkError extends Error {}

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

function pack({ record, files }) {
  const parts = [];
  const head = new Uint8Array(MAGIC.length + 1);
  head.set(MAGIC);
  head[MAGIC.length] = VERSION;
  parts.push(head);
  const number = (value, bytes) => {
    const field = new Uint8Array(bytes);
    new DataView(field.buffer).setUint32(0, value, true);
    parts.push(field);
  };
  const recordBytes = utf8.encode(record);
  number(recordBytes.length, 4);
  parts.push(recordBytes);
  number(files.length, 4);
  for (const { name, bytes } of files) {
    const nameBytes = utf8.encode(name);
    number(nameBytes.length, 4);
    parts.push(nameBytes);
    number(bytes.length, 4);
    parts.push(bytes);
  }
  return new Blob(parts);
}

function unpack(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  const take = (length) => {
    if (length > bytes.length - at) throw new LinkError('it is cut short');
    const piece = bytes.subarray(at, at + length);
    at += length;
    return piece;
  };
  const number = () => {
    take(4);
    return view.getUint32(at - 4, true);
  };
  const text = (piece, what) => {
    try {
      return strictUtf8.decode(piece);
    } catch {
      throw new LinkError(`${what} is not UTF-8 text`);
    }
  };
  const head = take(MAGIC.length);
  if (!MAGIC.every((byte, i) => head[i] === byte)) {
    throw new LinkError('it holds no KAVRUN2 session');
  }
  const version = take(1)[0];
  if (version !== VERSION) {
    throw new LinkError(`it was made by a version of this page that this one does not know ` +
                        `(its container's version is ${version})`);
  }
  const record = text(take(number()), 'its record');
  const count = number();
  if (count > FILES_MOST) throw new LinkError(`it holds more than ${FILES_MOST} files`);
  const files = [];
  const names = new Set();
  for (let i = 0; i < count; i++) {
    const name = text(take(number()), 'a file name in it');
    const reason = refusal(name);
    if (reason) throw new LinkError(`its file ${quotedName(name)} ${reason}`);
    if (names.has(name.toLowerCase())) throw new LinkError(`it holds ${quotedName(name)} twice`);
    names.add(name.toLowerCase());
    files.push({ name, bytes: take(number()).slice() });
  }
  if (at !== bytes.length) throw new LinkError('it goes on after its last file');
  return { record, files };
}

function toBase64Url(bytes) {
  let binary = '';
  const piece = 0x8000;
  for (let at = 0; at < bytes.length; at += piece) {
    binary += String.fromCharCode(...bytes.subarray(at, at + piece));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) {
    throw new LinkError('it is not base64url text');
  }
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The deflated bytes unpacked, given up on as soon as they pass UNPACKED_MOST.
async function inflated(bytes) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'))
    .getReader();
  const pieces = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > UNPACKED_MOST) {
        reader.cancel().catch(() => {});
        throw new LinkError(`it unpacks to more than ${UNPACKED_MOST >> 20} MiB`);
      }
      pieces.push(value);
    }
  } catch (error) {
    if (error instanceof LinkError) throw error;
    throw new LinkError('its data is damaged or cut short (it does not inflate)');
  }
  const whole = new Uint8Array(total);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.length;
  }
  return whole;
}

// The fragment's data for a session: { record, files: [{ name, bytes }] }.
export async function encodeSession(session) {
  const stream = pack(session).stream().pipeThrough(new CompressionStream('deflate'));
  return toBase64Url(new Uint8Array(await new Response(stream).arrayBuffer()));
}

// The session a fragment's data carries; throws a LinkError saying what is wrong with it.
export async function decodeSession(data) {
  if (data.length > LINK_MOST) {
    throw new LinkError(`it is ${new Intl.NumberFormat('en').format(data.length)} characters ` +
                        `long, more than a link may be`);
  }
  return unpack(await inflated(fromBase64Url(data)));
}
