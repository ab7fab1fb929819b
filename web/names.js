// File names from elsewhere: which of them may join the program's folder, and how the page shows
// a name that holds what is not text.
import { FILE_NAMES } from './protocol.js';

// The program reaches a file by a name typed at its prompts: a line of at most typedLineLimit
// characters, to which it adds an extension of its own. A longer name is no picture it can open.
const ADDED_EXTENSIONS = [FILE_NAMES.partialPicture, FILE_NAMES.palette, ...FILE_NAMES.planes];
// Characters that are not text (C0, DEL, C1) and those that reorder the text around them, so
// that a name can pass for another one in a list.
// eslint-disable-next-line no-control-regex -- matching them is the point
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;
const BIDI = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;
const UNSHOWABLE = new RegExp(`${CONTROL.source}|${BIDI.source}`, 'gu');
// A name in a message is cut short after this many characters.
const MESSAGE_NAME_MOST = 40;

function typedLength(name) {
  const length = [...name].length;
  const lower = name.toLowerCase();
  const added = ADDED_EXTENSIONS.find((extension) => lower.endsWith(extension));
  return added ? length - added.length : length;
}

// Why a file from elsewhere may not join the folder under its name, or null when it may. The
// disk's temporaries, second names and journals are among the refused: an upload must never pass
// for one of them.
export function refusal(name) {
  if (name === '' || name === '.' || name === '..') return 'is not a file name';
  if (/[\\/]/.test(name)) return 'has a folder separator (/ or \\) in its name';
  if (CONTROL.test(name)) return 'has a control character in its name';
  if (BIDI.test(name)) return 'has a text-direction control in its name';
  const lower = name.toLowerCase();
  if (lower.startsWith(FILE_NAMES.diskPrefix) || lower.endsWith(FILE_NAMES.journalSuffix)) {
    return 'has a name that KAVRUN2 keeps for its own files';
  }
  if (typedLength(name) > FILE_NAMES.typedLineLimit) {
    return `has a longer name than KAVRUN2 can type (${FILE_NAMES.typedLineLimit} characters ` +
           'and an extension)';
  }
  return null;
}

// Saves write temporaries and journals beside the pictures; hidden files are nobody's pictures.
export function isPicture(name) {
  return !name.startsWith('.') && !name.includes(FILE_NAMES.diskPrefix);
}

// A name as the page shows it: what is not text or turns text around, as its code.
export function shownName(name) {
  return name.replace(UNSHOWABLE, (ch) => `<U+${ch.codePointAt(0).toString(16).toUpperCase()
    .padStart(4, '0')}>`);
}

// A name in a message: quoted, and a long one cut short with its length.
export function quotedName(name) {
  const characters = [...name];
  if (characters.length <= MESSAGE_NAME_MOST) return `\u201c${shownName(name)}\u201d`;
  return `\u201c${shownName(characters.slice(0, MESSAGE_NAME_MOST).join(''))}\u2026\u201d ` +
         `(${characters.length} characters)`;
}
