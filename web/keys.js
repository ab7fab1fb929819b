// The program's keys: what a key pressed on the page is to the program, and the queue of keys and
// typed scripts, in the order they came, from which the host takes them.
import { BROWSER_KEYS, KEY_CODES } from './protocol.js';

export const CTRL_BREAK = KEY_CODES.ctrlBreak;

// The code of a key the browser names, or of the character a button types.
export function namedKeyCode(name) {
  return Object.hasOwn(BROWSER_KEYS, name) ? BROWSER_KEYS[name] : name.codePointAt(0);
}

// Ctrl or Meta held for a browser shortcut; AltGr (Ctrl+Alt on some systems) types a character.
function shortcut(event) {
  const altGraph = event.getModifierState && event.getModifierState('AltGraph');
  return (event.ctrlKey || event.metaKey) && !altGraph;
}

// The code of a key press, or null for one the program does not see.
export function keyCode(event) {
  const { key, code } = event;
  if (event.ctrlKey && (key === 'Pause' || key === 'Cancel' || code === 'Pause' ||
                        code === 'ScrollLock')) {
    return CTRL_BREAK;
  }
  // The program reads no Ctrl or Meta combination but Ctrl+Break: they are the browser's.
  if (shortcut(event)) return null;
  // The program is steered with the keypad, so its digits count whatever NumLock says.
  const keypad = /^Numpad([0-9])$/.exec(code);
  if (keypad) return keypad[1].charCodeAt(0);
  if (code === 'NumpadEnter') return BROWSER_KEYS.Enter;
  if (Object.hasOwn(BROWSER_KEYS, key)) return BROWSER_KEYS[key];
  const characters = [...key];
  return characters.length === 1 ? key.codePointAt(0) : null;
}

// Whether a key press also does what the browser does with it. The program reads characters,
// Enter, Backspace, Tab, Esc and Ctrl+Break, and no key without a character code (arrows, F1 to
// F12 …) in any of its modes or prompts: those it still takes, as from the PC's keyboard, and
// the browser acts on them as on any page, as on every key the program does not see.
export function browserActs(code) {
  if (code === null) return true;
  return code !== CTRL_BREAK && code >= KEY_CODES.scanCode;
}

// Keys and typed scripts ({ script, resolve, reject }) wait here until the program takes them.
// accepting(item) says whether a key or script may come: a tab without the folder runs no
// program, and a shared session's record takes no key of the viewer's while it plays;
// taken(code) hears of every key typed on the page as the program takes it.
export class KeyQueue {
  #items = [];
  #wakeProgram = null;  // set while the program waits for a key
  #takenScript = null;
  #waiters = [];
  #accepting;
  #taken;

  constructor(accepting, taken = () => {}) {
    this.#accepting = accepting;
    this.#taken = taken;
  }

  push(item) {
    if (!this.#accepting(item)) return;
    this.#items.push(item);
    if (this.#wakeProgram) {
      const wake = this.#wakeProgram;
      this.#wakeProgram = null;
      wake();
    }
  }

  pushKey(code) {
    if (code !== null) this.push(code);
  }

  // Resolves once the host has read the script, rejects with its error when it is no script.
  type(script) {
    return new Promise((resolve, reject) => this.push({ script: String(script), resolve, reject }));
  }

  // Resolves when the program waits for a key and none is left.
  waiting() {
    if (this.#wakeProgram && this.#items.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.#waiters.push(resolve));
  }

  // The next key's code, or what the host must do instead.
  take() {
    if (this.#items.length === 0) return KEY_CODES.noKey;
    if (typeof this.#items[0] === 'object') return KEY_CODES.scriptWaiting;
    const code = this.#items.shift();
    this.#taken(code);
    return code;
  }

  takeScript() {
    this.#takenScript = this.#items.shift();
    return this.#takenScript.script;
  }

  scriptTaken(error) {
    const script = this.#takenScript;
    this.#takenScript = null;
    if (error === null) {
      script.resolve();
    } else {
      console.error(`KAVRUN2: ${error}`);
      script.reject(new Error(error));
    }
  }

  // Resolves when a key or script comes; idle() is called first when none is waiting now.
  awaitKey(idle) {
    return new Promise((resolve) => {
      this.#wakeProgram = resolve;
      if (this.#items.length === 0) {
        idle();
        const waiters = this.#waiters;
        this.#waiters = [];
        for (const waiter of waiters) waiter();
      }
    });
  }

  // The keys typed on the page and not read yet go; a script's keys, like a replay's, never do.
  flush() {
    const items = this.#items;
    for (let i = items.length - 1; i >= 0; i--) if (typeof items[i] === 'number') items.splice(i, 1);
  }

  clear() {
    this.#items.length = 0;
  }
}
