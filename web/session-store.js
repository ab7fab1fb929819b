// The run's session as the browser keeps it (IndexedDB), so that a reload or a crash can continue
// it: the record (the keys the program took and its clock readings, as --record writes them) and
// the log of the files its loads read and its saves wrote. One session is kept, the last run's. It
// grows by chunks appended as the run goes, each holding the record's text since the last one and
// the files used meanwhile, so that keeping a long run never writes it again; only small chunks
// are merged now and then.
//
// A session as read: { started, updated, keys, record, files }, where files holds
// { key, at, op: 'load' | 'save', name, digest }: the keys taken by then, where the last of them
// stands in the record (in the record's string units), the file's name in the folder and the
// SHA-256 of its whole content in hex.
const DB_NAME = 'kavrun2-session';
const CHUNKS = 'chunks';
const RUN = 'run';
const CURRENT = 'current';
// A run typed by hand adds a small chunk a second, each costing the storage some hundred bytes
// more than its text: every so many of them become one, as long as they are small.
const MERGED_CHUNKS = 64;
const MERGED_MOST_UNITS = 1 << 20;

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
  // The number of the next chunk, and the record's length in the chunks since the last one a
  // merge would start at.
  #next = 0;
  #since = 0;

  async open() {
    this.#database = await openDatabase();
  }

  // The kept session, or null when there is none.
  async read() {
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readonly');
    const run = transaction.objectStore(RUN).get(CURRENT);
    const numbers = transaction.objectStore(CHUNKS).getAllKeys();
    const chunks = transaction.objectStore(CHUNKS).getAll();
    await finished(transaction);
    if (!run.result) return null;
    // getAll gives them in the order of their numbers.
    const last = chunks.result[chunks.result.length - 1];
    this.#next = numbers.result.length === 0 ? 0 : numbers.result[numbers.result.length - 1] + 1;
    const mergeStart = this.#next - (this.#next % MERGED_CHUNKS);
    this.#since = chunks.result.filter((chunk, i) => numbers.result[i] >= mergeStart)
      .reduce((sum, chunk) => sum + chunk.text.length, 0);
    return {
      started: run.result.started,
      updated: last ? last.updated : run.result.started,
      keys: last ? last.keys : 0,
      record: chunks.result.map((chunk) => chunk.text).join(''),
      files: chunks.result.flatMap((chunk) => chunk.files),
    };
  }

  // A new session, empty; the one kept so far is gone.
  async begin() {
    await this.#replace({ started: Date.now() }, null);
  }

  // Appends what the run has gained: the record's text, the files used and the keys taken in all.
  async append(text, files, keys) {
    const number = this.#next;
    const since = this.#since + text.length;
    const merge = (number + 1) % MERGED_CHUNKS === 0;
    const transaction = this.#database.transaction(CHUNKS, 'readwrite');
    const store = transaction.objectStore(CHUNKS);
    const chunk = { text, files, keys, updated: Date.now() };
    store.put(chunk, number);
    if (merge && since <= MERGED_MOST_UNITS) {
      const first = number + 1 - MERGED_CHUNKS;
      const range = IDBKeyRange.bound(first, number);
      const merging = store.getAll(range);
      merging.onsuccess = () => {
        store.delete(range);
        store.put({ ...chunk, text: merging.result.map((piece) => piece.text).join(''),
                    files: merging.result.flatMap((piece) => piece.files) }, first);
      };
    }
    await finished(transaction);
    this.#next = number + 1;
    this.#since = merge ? 0 : since;
  }

  // Keeps the session as given instead, in one chunk: after a Continue that stopped short.
  async rewrite(record, files, keys) {
    await this.#replace(null, { text: record, files, keys, updated: Date.now() });
  }

  // No session is kept.
  async clear() {
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readwrite');
    transaction.objectStore(CHUNKS).clear();
    transaction.objectStore(RUN).clear();
    await finished(transaction);
  }

  // The chunks replaced by one, or by none; run, when given, is the session's new start.
  async #replace(run, chunk) {
    const transaction = this.#database.transaction([RUN, CHUNKS], 'readwrite');
    const store = transaction.objectStore(CHUNKS);
    store.clear();
    if (chunk) store.put(chunk, 0);
    if (run) transaction.objectStore(RUN).put(run, CURRENT);
    await finished(transaction);
    this.#next = chunk ? 1 : 0;
    this.#since = chunk ? chunk.text.length : 0;
  }
}
