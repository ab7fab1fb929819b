// Continue where you left off. The page keeps the run's session in the browser's storage as it
// goes (session-store.js): at most about a second behind, and always before a save is done. When
// the page opens on a run that had not ended, it offers to continue it: the host replays the kept
// record at full speed and hands over the keyboard where it stopped. The replay stops early, and
// the page says why, at a load that would read a file that has changed since, or at a save whose
// file the storage holds otherwise; the replay's saves store nothing.
import { sha256 } from './digest.js';
import { quotedName as quoted } from './names.js';

// The record is written this long after the first key not yet kept, at the latest.
const KEEP_DELAY_MS = 1000;

const sameEntry = (a, b) => a !== undefined && a.op === b.op && a.name === b.name &&
  a.digest === b.digest && a.key === b.key;

export class KeptSession {
  // The files that the current run's loads read and its saves wrote so far, as the session keeps
  // them (session-store.js).
  files = [];
  #store;
  #folder;
  #ownership;
  // Whether this page keeps its run at all: not where a replay or a shared session opened it, so
  // that a link opened to try something leaves an unfinished run as it was.
  #keeping;
  #opened = false;
  #text = '';
  #newFiles = [];
  #keys = 0;
  #timer = null;
  #writes = Promise.resolve();
  // While a Continue's replay runs: what it is checked against.
  #continuing = null;
  #script = null;

  constructor({ store, folder, ownership, keeping }) {
    this.#store = store;
    this.#folder = folder;
    this.#ownership = ownership;
    this.#keeping = keeping;
    // A reload or a closed tab keeps what the last second took, where the browser lets it.
    const keepNow = () => { this.flush(); };
    window.addEventListener('pagehide', keepNow);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') keepNow();
    });
  }

  // Before the program starts, in the tab that has the folder: where the last run had not ended,
  // ask(text) offers to continue it and resolves to true for Continue, false for Start afresh.
  async offer(ask) {
    if (!this.#keeping) return;
    let kept = null;
    try {
      await this.#store.open();
      this.#opened = true;
      kept = await this.#store.read();
    } catch (error) {
      console.warn('KAVRUN2: the browser keeps no session for a Continue:', error);
      this.#keeping = this.#opened;
      return;
    }
    if (!kept || kept.keys === 0 || kept.record === '') return;
    const keys = new Intl.NumberFormat('en').format(kept.keys);
    const when = new Date(kept.updated).toLocaleString(undefined,
                                                       { dateStyle: 'medium', timeStyle: 'short' });
    const text = `Your last drawing here did not end: ${keys} ${kept.keys === 1 ? 'key' : 'keys'}` +
      `, the last on ${when}. Continue it where you left off, or start afresh?`;
    if (await ask(text)) {
      await this.#prepare(kept);
    } else {
      await this.#write(() => this.#store.clear());
    }
  }

  // The host's calls (host-bridge.js).

  // The kept record that the Continue replays, once.
  continueScript() {
    const script = this.#script;
    this.#script = null;
    return script;
  }

  // The record's text since the last call, and the keys taken in all.
  keep(text, keys) {
    if (!this.#keeping) return;
    this.#text += text;
    this.#keys = keys;
    this.#later();
  }

  // A file a load read or a save wrote: { key, at, op, name, digest }. During a Continue, whether
  // the replay may go on.
  fileUsed(entry) {
    if (!this.#keeping) return true;
    this.files.push(entry);
    if (this.#continuing) return this.#check(entry);
    this.#newFiles.push(entry);
    this.#later();
    return true;
  }

  // A run starts, or restarts after a full-screen save: a new record, the old one gone.
  recordStarts() {
    if (!this.#keeping) return;
    this.#dropPending();
    this.files = [];
    this.#write(() => this.#store.begin());
  }

  // The Continue's replay is over or stopped, its record this long and its keys so many: the
  // session is kept as far as the run got, and the folder holds again what the storage holds.
  // Resolves to what the page is to say of a replay that stopped short, or null.
  async continued(length, keys) {
    const continuing = this.#continuing;
    this.#continuing = null;
    if (!continuing) return null;
    try {
      const { kept } = continuing;
      const same = this.files.length === kept.files.length &&
        this.files.every((entry, i) => sameEntry(entry, kept.files[i]));
      this.#keys = keys;
      if (length < kept.record.length || !same) {
        const record = kept.record.slice(0, length);
        await this.#write(() => this.#store.rewrite(record, this.files, keys));
      }
      await this.#folder.restore([...continuing.written]);
    } finally {
      continuing.release();
    }
    return continuing.stop;
  }

  // The program has ended: no run to continue.
  ended() {
    if (!this.#keeping) return;
    this.#dropPending();
    this.#write(() => this.#store.clear());
  }

  // Writes what the run has gained at once; before a save is done, so that the kept record
  // always holds it. Resolves once written, or once keeping has failed.
  flush() {
    clearTimeout(this.#timer);
    this.#timer = null;
    if (!this.#keeping || (this.#text === '' && this.#newFiles.length === 0)) return this.#writes;
    const text = this.#text;
    const files = this.#newFiles;
    const keys = this.#keys;
    this.#text = '';
    this.#newFiles = [];
    return this.#write(() => this.#store.append(text, files, keys));
  }

  #later() {
    if (this.#timer === null) this.#timer = setTimeout(() => this.flush(), KEEP_DELAY_MS);
  }

  #dropPending() {
    clearTimeout(this.#timer);
    this.#timer = null;
    this.#text = '';
    this.#newFiles = [];
    this.#keys = 0;
  }

  // One write after the other, by the tab that has the folder only. A write that fails (a full
  // storage) ends the keeping of this page, and the session goes: a record with a gap in it
  // would continue into another picture.
  #write(action) {
    this.#writes = this.#writes.then(() => {
      if (!this.#keeping || !this.#opened) return undefined;
      if (!this.#ownership.owner || !this.#ownership.stillOwner()) {
        this.#keeping = false;
        return undefined;
      }
      return action();
    }).catch((error) => {
      console.warn('KAVRUN2: the browser did not keep the session; this run cannot be continued:',
                   error);
      this.#keeping = false;
      this.#dropPending();
      return this.#store.clear().catch(() => {});
    });
    return this.#writes;
  }

  // The record up to the first load that would read a file that is not as the run read it: what
  // the storage holds now, and then what the replay's own saves put there.
  async #prepare(kept) {
    const folderNames = new Set(this.#folder.names());
    const stored = new Map();
    for (const name of new Set(kept.files.map((entry) => entry.name))) {
      if (folderNames.has(name)) stored.set(name, await sha256(this.#folder.read(name)));
    }
    const state = new Map(stored);
    let cut = kept.record.length;
    let stop = null;
    for (const entry of kept.files) {
      if (entry.op === 'load' && state.get(entry.name) !== entry.digest) {
        cut = entry.at;
        stop = `${quoted(entry.name)} has changed since: the run was continued up to the key ` +
          'before it was loaded.';
        break;
      }
      if (entry.op === 'save') state.set(entry.name, entry.digest);
    }
    this.#keys = kept.keys;
    this.#script = kept.record.slice(0, cut);
    // Until the keyboard is handed over, only the replay changes the folder, and only in memory.
    this.#continuing = {
      kept, stored, stop, next: 0, written: new Set(), release: this.#folder.hold(),
    };
  }

  #check(entry) {
    const continuing = this.#continuing;
    const { kept, stored } = continuing;
    const at = continuing.next++;
    if (entry.op === 'save') continuing.written.add(entry.name);
    if (!sameEntry(kept.files[at], entry)) {
      continuing.stop = entry.op === 'load'
        ? `${quoted(entry.name)} has changed since: the run was continued up to the key it was ` +
          'loaded at.'
        : `${quoted(entry.name)} would be saved otherwise than the run saved it: the run was ` +
          'continued up to that save, which left the file as it is.';
      return false;
    }
    // A save whose bytes the storage has (or will have from a later save of the same run) needs
    // nothing written; any other would overwrite a file that has changed since.
    if (entry.op === 'save' && stored.get(entry.name) !== entry.digest &&
        !kept.files.slice(at + 1).some((later) => later.op === 'save' && later.name === entry.name)) {
      continuing.stop = `${quoted(entry.name)} is not as the run saved it: the run was continued ` +
        'up to that save, which left the file as it is.';
      return false;
    }
    return true;
  }
}
