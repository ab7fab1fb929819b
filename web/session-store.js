// The run's session as the browser keeps it (IndexedDB), so that a reload or a crash can continue
// it: the record (the keys the program took and its clock readings, as --record writes them) and
// the log of the files its loads read and its saves wrote. One session is kept, the last run's. It
// grows by chunks appended as the run goes, each holding the record's text since the last one and
// the files used meanwhile, so that keeping a long run never writes it again.
//
// A session as read: { started, updated, keys, record, files }, where files holds
// { key, at, op: 'load' | 'save', name, digest }: the keys taken by then, where the last of them
// stands in the record (in the record's string units), the file's name in the folder and the
// SHA-256 of its whole content in hex.
const DB_NAME = 'kavrun2-session';
const CHUNKS = 'chunks';
const RUN = 'run';
const CURRENT = 'current';

function openDatabase() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => {
      request.result.createObjectStore(CHUNKS);
      request.result.createObjectStore(RUN);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error);
    transaction.onerror = (event) => event.preventDefault();
  });
}

export class SessionStore {
  #database = null;
  // What the kept run says of itself: when it started and was last written, its keys, and how
  // many chunks and record units it holds.
  #run = null;

  async open() {
    this.#database = await openDatabase();
  }

  // The kept session, or null when there is none.
  async read() {
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readonly');
    const run = transaction.objectStore(RUN).get(CURRENT);
    const chunks = transaction.objectStore(CHUNKS).getAll();
    await finished(transaction);
    if (!run.result) return null;
    this.#run = run.result;
    const { started, updated, keys } = this.#run;
    // getAll gives them in the order of their numbers.
    return {
      started, updated, keys,
      record: chunks.result.map((chunk) => chunk.text).join(''),
      files: chunks.result.flatMap((chunk) => chunk.files),
    };
  }

  // A new session, empty; the one kept so far is gone.
  async begin() {
    const now = Date.now();
    await this.#replace({ started: now, updated: now, keys: 0, length: 0, chunks: 0 }, []);
  }

  // Appends what the run has gained: the record's text, the files used and the keys taken in all.
  async append(text, files, keys) {
    const run = { ...this.#run, updated: Date.now(), keys, length: this.#run.length + text.length,
                  chunks: this.#run.chunks + 1 };
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readwrite');
    transaction.objectStore(CHUNKS).put({ text, files }, this.#run.chunks);
    transaction.objectStore(RUN).put(run, CURRENT);
    await finished(transaction);
    this.#run = run;
  }

  // Keeps the session as given instead, in one chunk: after a Continue that stopped short.
  async rewrite(record, files, keys) {
    await this.#replace({ ...this.#run, updated: Date.now(), keys, length: record.length,
                          chunks: 1 }, [{ text: record, files }]);
  }

  // No session is kept.
  async clear() {
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readwrite');
    transaction.objectStore(CHUNKS).clear();
    transaction.objectStore(RUN).clear();
    await finished(transaction);
    this.#run = null;
  }

  async #replace(run, chunks) {
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readwrite');
    const store = transaction.objectStore(CHUNKS);
    store.clear();
    chunks.forEach((chunk, number) => store.put(chunk, number));
    transaction.objectStore(RUN).put(run, CURRENT);
    await finished(transaction);
    this.#run = run;
  }
}
