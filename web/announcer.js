// What the program prints, read out by screen readers: a polite live region that holds the last
// few lines of the transcript. Text is gathered as the program prints it and shown only when the
// program waits for a key, so that a prompt is read as soon as it asks, a typed answer with its
// prompt once Enter ends it, and a replay's thousands of lines do not flood the reader.

// The lines the region keeps; older ones leave it unread.
const KEPT_LINES = 4;
// Between two waits a replay may print a great deal: only its end can be shown.
const HEARD_MOST = 65536;
const HEARD_KEPT = 8192;

export class Announcer {
  #region;
  #heard = '';
  // The line that the program has begun and not ended, as the region shows it.
  #open = '';
  #openElement = null;

  constructor(region) {
    this.#region = region;
  }

  // Text that the program printed, as the transcript has it.
  heard(text) {
    this.#heard += text;
    if (this.#heard.length > HEARD_MOST) {
      const cut = this.#heard.indexOf('\n', this.#heard.length - HEARD_KEPT);
      if (cut >= 0) {
        this.#heard = this.#heard.slice(cut + 1);
        this.#open = '';
      }
    }
  }

  // Shows what was printed since the last time, a line an element: the line begun last time is
  // shown again whole, so that a prompt comes back with its answer.
  speak() {
    if (this.#heard === '') return;
    const lines = (this.#open + this.#heard).split('\n');
    this.#heard = '';
    this.#open = lines.pop();
    if (this.#openElement) {
      this.#openElement.remove();
      this.#openElement = null;
    }
    // Blank lines are the program clearing rows; a line printed many times over is read once.
    const shown = [];
    for (const line of lines.map((text) => text.trimEnd())) {
      if (line !== '' && line !== shown[shown.length - 1]) shown.push(line);
    }
    const open = this.#open.trimEnd();
    const wanted = shown.slice(-(open === '' ? KEPT_LINES : KEPT_LINES - 1));
    for (const line of wanted) this.#region.append(this.#line(line));
    if (open !== '') {
      this.#openElement = this.#line(open);
      this.#region.append(this.#openElement);
    }
    while (this.#region.childElementCount > KEPT_LINES) this.#region.firstElementChild.remove();
  }

  // A new run starts with an empty screen.
  reset() {
    this.#heard = '';
    this.#open = '';
    this.#openElement = null;
    this.#region.replaceChildren();
  }

  #line(text) {
    const element = document.createElement('p');
    element.textContent = text;
    return element;
  }
}
