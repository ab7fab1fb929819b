// A shared session played as a time-lapse: the host takes the record's keys as this allows them,
// at a rate the viewer chooses (paused, 10, 100 or 1,000 keys a second, or the rest at once); the
// program's pauses take their own length meanwhile, as in the run. While the record plays the
// viewer's keys do not reach the program; at its end the keyboard is handed over.

// The keys a second of each button; Infinity plays the rest at once.
const RATES = new Map([['play-pause', 0], ['play-10', 10], ['play-100', 100],
                       ['play-1000', 1000], ['play-end', Infinity]]);
const FIRST_RATE = 100;
// The host is woken at most once a display frame, and shows the picture each time: at a high rate
// the keys come a frame's worth at a time.
const FRAME_MS = 16;
const count = (number) => new Intl.NumberFormat('en').format(number);

// The keys of a replay script: every character, a line end (CR LF too) and a {NAME} each one,
// {{ one, and no clock reading.
export function keysOf(script) {
  let keys = 0;
  for (let at = 0; at < script.length;) {
    if (script.startsWith('{Clock:', at)) {
      const end = script.indexOf('}', at);
      at = end < 0 ? script.length : end + 1;
      continue;
    }
    keys += 1;
    if (script[at] === '{' && script[at + 1] !== '{') {
      const end = script.indexOf('}', at);
      at = end < 0 ? script.length : end + 1;
    } else if (script[at] === '{' || script.startsWith('\r\n', at)) {
      at += 2;
    } else {
      at += script.codePointAt(at) > 0xffff ? 2 : 1;
    }
  }
  return keys;
}

export class Playback {
  // The record plays: the viewer's keys wait for the hand-over.
  playing = false;
  #group;
  #counter;
  #buttons;
  #status;
  #canvas;
  #total = 0;
  #taken = 0;
  #rate = FIRST_RATE;
  // The rate's keys are counted from this moment, this many of them allowed so far.
  #since = 0;
  #allowed = 0;
  #wake = null;
  #timer = null;

  // group: the controls, holding the buttons of RATES and the counter; status: where the
  // hand-over is said.
  constructor({ group, counter, status, canvas }) {
    this.#group = group;
    this.#counter = counter;
    this.#status = status;
    this.#canvas = canvas;
    this.#buttons = [...RATES.keys()].map((id) => group.querySelector(`#${id}`));
    for (const button of this.#buttons) {
      button.addEventListener('click', () => this.#choose(RATES.get(button.id)));
    }
  }

  // The record of a shared session is to play.
  start(record) {
    this.playing = true;
    this.#total = keysOf(record);
    this.#group.hidden = false;
    this.#status.textContent = 'A shared drawing plays here, in a folder of its own: set its pace ' +
      'with the buttons; at its end the keyboard is yours.';
    this.#choose(FIRST_RATE);
  }

  // The host's calls (host-bridge.js): how many more of the record's keys may go now, with
  // `taken` of them gone; and a promise that resolves once more may go.
  pace(taken) {
    this.#taken = taken;
    if (!this.playing || this.#rate === Infinity) return Infinity;
    this.#show();
    if (this.#rate === 0) return 0;
    const rate = this.#rate;
    let due = Math.floor(((performance.now() - this.#since) * rate) / 1000) + 1;
    // A key that kept the program busy is not made up for by a rush of the keys after it.
    const most = Math.max(1, Math.floor(rate / 20));
    if (due - this.#allowed > most) {
      this.#allowed = due - most;
    }
    due -= this.#allowed;
    if (due <= 0) return 0;
    this.#allowed += due;
    return due;
  }

  awaitPace() {
    this.#group.dataset.waiting = 'true';
    return new Promise((resolve) => {
      this.#wake = resolve;
      const rate = this.#rate;
      if (rate > 0 && rate !== Infinity) {
        const next = this.#since + (this.#allowed * 1000) / rate;
        this.#timer = setTimeout(() => this.#wakeHost(),
                                 Math.max(FRAME_MS, next - performance.now()));
      }
    });
  }

  // The program asks for a key past the record, or has ended: the keyboard is the viewer's.
  ended() {
    if (!this.playing) return;
    this.playing = false;
    this.#taken = this.#total;
    this.#show();
    this.#group.hidden = true;
    this.#status.textContent = 'The shared drawing has played to its end: draw on. Your saves go ' +
      'to the link\u2019s folder; copy a picture to your own to keep it.';
    this.#wakeHost();
  }

  #choose(rate) {
    this.#rate = rate;
    this.#since = performance.now();
    this.#allowed = 0;
    for (const button of this.#buttons) {
      button.setAttribute('aria-pressed', String(RATES.get(button.id) === rate));
    }
    this.#show();
    this.#wakeHost();
    this.#canvas.focus();
  }

  #wakeHost() {
    clearTimeout(this.#timer);
    this.#timer = null;
    const wake = this.#wake;
    this.#wake = null;
    delete this.#group.dataset.waiting;
    if (wake) wake();
  }

  #show() {
    this.#counter.textContent = `${count(this.#taken)} of ${count(this.#total)} keys`;
    this.#counter.dataset.keys = String(this.#taken);
  }
}
