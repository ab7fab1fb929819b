// The keys help beside the picture: what to press now. The host tells the page the program's
// mode; when the program waits for a key, the transcript's last line says whether it waits at a
// question (the line stands unfinished, the prompt and its "? ") or under a line that asks for
// single keys; the help then says what that wants. Its texts say what the manual says.
import { PROGRAM_MODES } from './protocol.js';

// Every question of the program ends in this.
const PROMPT_END = '? ';

const COLOUR = 'a colour number, 0 to 15';

// What each question wants, keyed by the question's text as the program prints it, without the
// "? " that ends it.
export const PROMPTS = Object.freeze({
  'Enter X Coordinate:': 'The column the cursor starts in: a number above 0 and below 648.',
  'Enter Y Coordinate:': 'The row the cursor starts in: a number above 0 and below 348.',
  'Enter Starting Color:': `The pen colour: ${COLOUR}.`,
  'Give Border Color:': `The colour of the frame around the canvas: ${COLOUR}.`,
  'Give Fill Color:': `The colour the canvas is filled with: ${COLOUR}.`,
  'Do you wish to load in a previous picture. (Y/N)':
    'y to load a picture you saved, n to start on a blank canvas.',
  'The name of the .PLT file without the extension. Hit X to exit.':
    'The name the whole screen was saved under, without .plt (picture, not picture.plt); ' +
    'x goes back to the choice.',
  'Enter picture name and extension (if not default) or X to exit.':
    'The file of a saved rectangle: .spn is added unless the name has a full stop; ' +
    'x goes back to the choice.',
  'Enter x coor. of picture.': 'The column of the canvas where the picture\'s left edge goes.',
  'Enter y coor. of picture.': 'The row of the canvas where the picture\'s top edge goes.',
  'Are you sure':
    'y ends the program, and nothing is saved; any other answer goes back to drawing.',
  'Circle Color or 999 to exit': `The circle's colour: ${COLOUR}; 999 cancels.`,
  'Radius or 999 to exit': 'The radius in pixels, 1 or more; 999 cancels.',
  'Border color': `The colour that stops the fill: ${COLOUR}; x gives up.`,
  'Fill color': `The colour to fill with: ${COLOUR}; x gives up.`,
  'Press ,B, for a box or ,L, for a line. X to exit':
    'b for a box, l for a line, from the marked point to the cursor; x draws nothing.',
  'Input box color': `The box's colour: ${COLOUR}.`,
  'Line Color': `The line's colour: ${COLOUR}.`,
  'Enter color number (0-15) or X to keep the same color':
    `The spray colour: ${COLOUR}; x keeps the one you had.`,
  'Picture name or X to exit':
    'A file name for the rectangle: .spn is added unless the name has a full stop; ' +
    'x saves nothing and forgets both corners.',
  'Enter the file name with no extension or X to exit':
    'A name for the whole screen (five files: NAME.0 to NAME.3 and NAME.plt); then the program ' +
    'starts again. x saves nothing.',
});

// Lines under which (or after which, on the same row) the program waits for single keys,
// without Enter, keyed by the line as the program prints it: the keys and what they do, and
// ends(key, count): whether a key typed on the page, the count-th since the line, ends the wait
// (without it, the next print or mode does).
export const KEY_LINES = Object.freeze({
  'Hit F to load a full screen picture.  Hit P to enter a partial screen picture.': {
    title: 'Load a picture',
    keys: [['f', 'a full screen picture (five files)'], ['p', 'a partial screen picture (.spn)'],
           ['x', 'none: start on a blank canvas']],
  },
  'Press N for next color or Y to use current color in box.': {
    title: 'Choosing the pen colour',
    keys: [['n', 'the next colour, in the box at the top right'],
           ['y', 'draw with the colour in the box']],
    ends: (key) => key === 'y' || key === 'Y',
  },
  'Hit any key to continue': {
    title: 'Time to save',
    text: 'Press any key twice to go on drawing. Then save the whole screen (s, then f): the ' +
      'program starts again, and loading the picture (y, f) brings you back.',
    ends: (key, count) => count === 2,
  },
  'Hit any key to return to system': {
    title: 'The program has stopped',
    text: 'Any key ends it; Run again then starts it afresh.',
  },
});

// The keypad: each digit with where it moves the cursor.
const KEYPAD = [['7', '\u2196'], ['8', '\u2191'], ['9', '\u2197'], ['4', '\u2190'], ['5', '\u00b7'],
                ['6', '\u2192'], ['1', '\u2199'], ['2', '\u2193'], ['3', '\u2198']];

const MODES = Object.freeze({
  starting: {
    title: 'Starting',
    text: 'The title plays; then five questions set up the picture. Type each answer and ' +
      'press Enter.',
  },
  drawing: {
    title: 'Drawing mode',
    keypad: '1 to 9 move the cursor one pixel and draw, laid out as on the keypad; 5 stays.',
    keys: [['c', 'pen colour: n for the next, y to take it'], ['s', 'Special Menu: the tools'],
           ['q', 'quit (asks \u201cAre you sure?\u201d)']],
  },
  specialMenu: {
    title: 'Special Menu',
    keypad: '1 to 9 move the cursor without drawing.',
    keys: [['c', 'circle'], ['p', 'fill'], ['l', 'mark a point'], ['k', 'line or box to it'],
           ['u', 'undo'], ['s', 'spray colour'], ['y', 'spray'], ['n', 'top-left corner'],
           ['m', 'lower-right corner'], ['b', 'save the rectangle'],
           ['f', 'save the screen, restart'], ['q', 'back to drawing']],
  },
});

const ANSWER = 'Type the answer and press Enter; Backspace takes back a character, Esc the ' +
  'whole answer.';

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

function keyList(keys) {
  // A long list in two columns, to keep the help short.
  const list = element('dl', undefined, keys.length > 4 ? 'help-keys columns' : 'help-keys');
  for (const [key, meaning] of keys) {
    list.append(element('dt', key), element('dd', meaning));
  }
  return list;
}

function keypad(text) {
  const pad = element('div', undefined, 'help-keypad');
  // The text beside it says the same in words.
  pad.setAttribute('aria-hidden', 'true');
  for (const [digit, arrow] of KEYPAD) pad.append(element('span', `${digit} ${arrow}`));
  const figure = element('div', undefined, 'help-move');
  figure.append(pad, element('p', text));
  return figure;
}

// The question the program waits at, from the transcript's last line: the longest known one
// that the line ends in, or '' for one the table does not know.
function promptOf(lastLine) {
  if (!lastLine.endsWith(PROMPT_END)) return null;
  let found = '';
  for (const prompt of Object.keys(PROMPTS)) {
    if (lastLine.endsWith(prompt + PROMPT_END) && prompt.length > found.length) found = prompt;
  }
  return found;
}

export class KeysHelp {
  #title;
  #body;
  #transcript;
  #mode = 'starting';
  #keyLine = null;
  #keysUnder = 0;  // the keys typed on the page since the key line was printed
  #seen = 0;
  #shown = null;

  // title, body: the help's heading and its text; transcript(): the transcript so far.
  constructor({ title, body, transcript }) {
    this.#title = title;
    this.#body = body;
    this.#transcript = transcript;
    this.#show();
  }

  modeEntered(number) {
    this.#mode = PROGRAM_MODES[number] || 'starting';
    this.#keyLine = null;
    this.#seen = this.#transcript().length;
    this.#show();
  }

  // A key typed on the page, as the program takes it.
  keyTaken(code) {
    const line = this.#keyLine && KEY_LINES[this.#keyLine];
    if (!line) return;
    this.#keysUnder += 1;
    // Keys beyond Unicode's are the named ones (page_protocol.h).
    const key = code <= 0x10ffff ? String.fromCodePoint(code) : '';
    if (line.ends && line.ends(key, this.#keysUnder)) {
      this.#keyLine = null;
      this.#show();
    }
  }

  // The program waits for a key: what it has printed says what for.
  waiting() {
    const text = this.#transcript();
    if (text.length !== this.#seen) {
      this.#seen = text.length;
      this.#keyLine = Object.keys(KEY_LINES).find(
        (line) => text.endsWith(line) || text.endsWith(`${line}\n`)) || null;
      this.#keysUnder = 0;
    }
    this.#show();
  }

  ended() {
    this.#render('ended', 'KAVRUN2 has ended', (body) => body.append(
      element('p', 'Run again starts it afresh; your pictures stay.')));
  }

  #show() {
    const text = this.#transcript();
    const prompt = promptOf(text.slice(text.lastIndexOf('\n') + 1));
    if (prompt !== null) {
      this.#render(`prompt:${prompt}`, 'The program asks', (body) => {
        if (prompt) {
          body.append(element('p', prompt + PROMPT_END.trimEnd(), 'help-asked'),
                      element('p', PROMPTS[prompt]));
        }
        body.append(element('p', ANSWER));
      });
      return;
    }
    const line = this.#keyLine;
    const shown = line ? KEY_LINES[line] : MODES[this.#mode];
    this.#render(line ? `line:${line}` : `mode:${this.#mode}`, shown.title, (body) => {
      if (line) body.append(element('p', line, 'help-asked'));
      if (shown.keypad) body.append(keypad(shown.keypad));
      if (shown.keys) body.append(keyList(shown.keys));
      if (shown.text) body.append(element('p', shown.text));
    });
  }

  // Rebuilds the panel only when what it says changes: the program waits after every key.
  #render(what, title, build) {
    if (what === this.#shown) return;
    this.#shown = what;
    this.#title.textContent = title;
    const body = document.createDocumentFragment();
    build(body);
    this.#body.replaceChildren(body);
  }
}
