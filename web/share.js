// Share: the run so far as a link to this page whose fragment (#session=) carries its record and
// the files it loaded (share-link.js), so that whoever opens it sees the drawing made again. The
// link needs no server and nothing is uploaded. The files go in as they were when loaded, taken
// from the folder at the load itself; a file the run saved before it loaded it comes from the
// replayed save, and so does not go in at all.
import { LINK_MOST, encodeSession } from './share-link.js';
import { quotedName } from './names.js';
import { sha256 } from './digest.js';

const count = (number) => new Intl.NumberFormat('en').format(number);

export class Sharing {
  #folder;
  // The files the run loaded before saving them, with their bytes; what the run knows of each
  // file it used (its SHA-256); why the run cannot be shared, once a load found a file otherwise
  // than the run left it.
  #loaded = new Map();
  #known = new Map();
  #fault = null;

  // folder: the program's folder.
  constructor({ folder }) {
    this.#folder = folder;
  }

  // The host's calls (host-bridge.js).

  // A run starts: its record starts too.
  runStarts() {
    this.#loaded = new Map();
    this.#known = new Map();
    this.#fault = null;
  }

  // A file a load read or a save wrote: { op, name, digest }.
  fileUsed({ op, name, digest }) {
    if (op === 'save') {
      this.#known.set(name, digest);
      return;
    }
    if (this.#known.has(name)) {
      if (this.#known.get(name) !== digest && this.#fault === null) {
        this.#fault = `${quotedName(name)} changed while the drawing went on (it was added or ` +
          'changed in the files panel), so the link would draw something else';
      }
      return;
    }
    this.#known.set(name, digest);
    try {
      this.#loaded.set(name, { bytes: this.#folder.read(name).slice(), digest });
    } catch {
      this.#fault ??= `${quotedName(name)} cannot be read from the folder`;
    }
  }

  // A promise of the link for the record given; fails saying why there is none.
  async link(record) {
    if (this.#fault) throw new Error(`No link: ${this.#fault}.`);
    const files = [];
    for (const [name, { bytes, digest }] of this.#loaded) {
      if (await sha256(bytes) !== digest) throw new Error(`No link: ${quotedName(name)} is not as loaded.`);
      files.push({ name, bytes });
    }
    const data = await encodeSession({ record, files });
    const link = `${location.origin}${location.pathname}#session=${data}`;
    if (link.length > LINK_MOST) {
      throw new Error(`No link: it would be ${count(link.length)} characters long, more than ` +
                      `the ${count(LINK_MOST)} a link may be.`);
    }
    return link;
  }
}


// The bar's Share button: makes the link, says how long it is and copies it, or shows it in the
// field to copy where the browser does not let the page write the clipboard.
export function listenToShare({ button, field, make, status, canvas }) {
  button.addEventListener('click', async () => {
    field.hidden = true;
    try {
      const link = await make();
      const length = `The link is ${count(link.length)} characters long`;
      try {
        await navigator.clipboard.writeText(link);
        status.textContent = `${length}, and copied: paste it where you share the drawing.`;
        canvas.focus();
      } catch {
        field.value = link;
        field.hidden = false;
        status.textContent = `${length}: copy it from the field.`;
        field.focus();
        field.select();
      }
    } catch (error) {
      status.textContent = error.message;
      canvas.focus();
    }
  });
}
