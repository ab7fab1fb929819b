// The bar's second screenshot button: the shown page as a 1280 × 960 PNG, 4 : 3 in itself, for
// chat programs and sites that show the exact 640 × 350 one squashed.
import { download } from './downloads.js';
import { encodeScreenshot } from './png.js';

export function listenToScreenshot4x3({ button, screen, canvas }) {
  button.addEventListener('click', async () => {
    const png = await encodeScreenshot(screen.shownColours, { fourByThree: true });
    const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
    download(`kavrun2-${stamp}-4x3.png`, png, 'image/png');
    canvas.focus();
  });
}
