// The page's own keys and buttons: the canvas's keyboard, the bar (full screen, mute, Ctrl+Break,
// screenshot), the on-screen keys for touch screens and the text field of the phone's keyboard.
import { download } from './downloads.js';
import { CTRL_BREAK, keyCode, namedKeyCode } from './keys.js';
import { encodeScreenshot } from './png.js';

// A button keeps the keys with the canvas: pressing it does not take the focus.
function keepFocus(element) {
  element.addEventListener('pointerdown', (event) => event.preventDefault());
}

function showMute(button, sound) {
  button.setAttribute('aria-pressed', String(sound.muted));
  button.textContent = sound.muted ? 'Sound off' : 'Mute';
}

// elements: the canvas, the bar's buttons (fullscreen, mute, breakKey, screenshot), the pad's
// buttons and the typing field.
export function listenToControls({ elements, keys, screen, sound }) {
  const { canvas, typing } = elements;

  canvas.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && event.shiftKey) return;  // leaves the canvas
    event.preventDefault();
    if (event.altKey && event.key === 'Enter') {
      screen.toggleFullscreen();
      return;
    }
    keys.pushKey(keyCode(event));
  });

  for (const element of elements.buttons) keepFocus(element);
  for (const element of elements.padKeys) {
    element.addEventListener('click', () => keys.pushKey(namedKeyCode(element.dataset.key)));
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

  // The phone's keyboard: what is typed in the field goes to the program key by key.
  typing.addEventListener('beforeinput', (event) => {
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
    if (event.key === 'Enter' || event.key === 'Escape' || event.key === 'Backspace') {
      event.preventDefault();
      keys.pushKey(namedKeyCode(event.key));
    }
  });
}
