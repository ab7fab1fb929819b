// The page's own keys and buttons: the keyboard anywhere on the page, the bar (full screen, mute,
// Ctrl+Break, screenshot), the on-screen keys for touch screens and the text field of the phone's
// keyboard.
import { download } from './downloads.js';
import { CTRL_BREAK, browserActs, keyCode, namedKeyCode } from './keys.js';
import { encodeScreenshot } from './png.js';

// A held on-screen key repeats as a keyboard's does: the first repeat after this long, then this
// often.
export const REPEAT_DELAY_MS = 500;
export const REPEAT_INTERVAL_MS = 1000 / 30;

// A button keeps the keys with the canvas: pressing it does not take the focus.
function keepFocus(element) {
  element.addEventListener('pointerdown', (event) => event.preventDefault());
}

function showMute(button, sound) {
  button.setAttribute('aria-pressed', String(sound.muted));
  button.textContent = sound.muted ? 'Sound off' : 'Mute';
}

// Whether keys typed now go to the program: nothing on the page that takes keys itself (a
// field, a button, a link) has the focus.
function keysGoToProgram(canvas) {
  const focused = document.activeElement;
  return focused === null || focused === canvas || focused === document.body ||
    focused === document.documentElement;
}

// press() once at the pointer's touch, then again and again while it is held on the element.
// The page's own timers, so that a test's clock drives them.
function pressWhileHeld(element, press) {
  let delay = null;
  let repeat = null;
  const release = () => {
    clearTimeout(delay);
    clearInterval(repeat);
    delay = null;
    repeat = null;
  };
  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    // A finger that slides off the key lets go of it, as a mouse does.
    if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
    release();
    press();
    delay = setTimeout(() => { repeat = setInterval(press, REPEAT_INTERVAL_MS); }, REPEAT_DELAY_MS);
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) {
    element.addEventListener(type, release);
  }
  // A click without a pointer is the keyboard's Enter or Space on the focused button.
  element.addEventListener('click', (event) => {
    if (event.detail === 0) press();
  });
  // A long touch is a held key, not the browser's menu.
  element.addEventListener('contextmenu', (event) => event.preventDefault());
}

// The answer field: what the phone's keyboard types goes to the program key by key; what its
// input method composes (a word with suggestions) goes whole when the composition ends, or when
// Enter is pressed before it has.
function listenToTyping(typing, keys) {
  let composing = false;
  const sendComposed = (text) => {
    composing = false;
    for (const ch of text) keys.pushKey(ch.codePointAt(0));
    typing.value = '';
  };
  typing.addEventListener('compositionstart', () => { composing = true; });
  typing.addEventListener('compositionend', (event) => {
    if (composing) sendComposed(event.data || typing.value);
  });
  typing.addEventListener('beforeinput', (event) => {
    // The composition is the input method's until it ends: it shows in the field meanwhile.
    if (composing || event.isComposing || event.inputType.includes('Composition')) return;
    event.preventDefault();
    if (event.inputType === 'insertText' || event.inputType === 'insertReplacementText') {
      for (const ch of event.data || '') keys.pushKey(ch.codePointAt(0));
    } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      keys.pushKey(namedKeyCode('Enter'));
    } else if (event.inputType.startsWith('deleteContentBackward')) {
      keys.pushKey(namedKeyCode('Backspace'));
    }
  });
  typing.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && composing) {
      event.preventDefault();
      sendComposed(typing.value);
      keys.pushKey(namedKeyCode('Enter'));
    } else if (composing || event.isComposing) {
      // Backspace and Esc edit the composition.
    } else if (event.key === 'Enter' || event.key === 'Escape' || event.key === 'Backspace') {
      event.preventDefault();
      keys.pushKey(namedKeyCode(event.key));
    }
  });
}

// elements: the canvas, the cue over it, the bar's buttons (fullscreen, mute, breakKey,
// screenshot), the pad's buttons and the typing field.
export function listenToControls({ elements, keys, screen, sound }) {
  const { canvas, cue, typing } = elements;

  // Keys typed anywhere on the page go to the program, unless something there takes them.
  document.addEventListener('keydown', (event) => {
    if (event.isComposing || !keysGoToProgram(canvas)) return;
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      screen.toggleFullscreen();
      return;
    }
    if (event.key === 'Tab' && event.shiftKey) return;  // leaves the canvas
    const code = keyCode(event);
    if (!browserActs(code)) event.preventDefault();
    keys.pushKey(code);
  });

  // The cue says so when keys typed now do not reach the program; the answer field sends them.
  const showCue = () => {
    cue.hidden = keysGoToProgram(canvas) || document.activeElement === typing;
  };
  document.addEventListener('focusin', showCue);
  document.addEventListener('focusout', () => queueMicrotask(showCue));
  showCue();

  for (const element of elements.buttons) keepFocus(element);
  for (const element of elements.padKeys) {
    pressWhileHeld(element, () => keys.pushKey(namedKeyCode(element.dataset.key)));
  }
  elements.fullscreen.addEventListener('click', () => screen.toggleFullscreen());
  elements.mute.addEventListener('click', () => {
    sound.muted = !sound.muted;
    showMute(elements.mute, sound);
  });
  showMute(elements.mute, sound);
  elements.breakKey.addEventListener('click', () => {
    keys.pushKey(CTRL_BREAK);
    canvas.focus();
  });
  elements.screenshot.addEventListener('click', async () => {
    const png = await encodeScreenshot(screen.shownColours);
    const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
    download(`kavrun2-${stamp}.png`, png, 'image/png');
    canvas.focus();
  });

  listenToTyping(typing, keys);
}
