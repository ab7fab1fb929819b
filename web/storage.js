// What the browser keeps for the page (IndexedDB): the program's folder, which lives in
// emscripten's memory file system while the page runs and is stored after every change, and the
// key with which the disk signs its journals, in a database of its own.
import { ERRORS } from './protocol.js';

const DB_NAME = 'kavrun2';
const DB_STORE = 'files';
// The disk's key lives apart from the folder, in a database that nothing writing files opens.
const KEY_DB_NAME = 'kavrun2-keys';
const KEY_STORE = 'keys';
const DISK_KEY = 'disk';
const DISK_KEY_BYTES = 32;

function openDatabase(name, storeName) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(storeName);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// A folder of the program's in emscripten's memory file system: what the page asks of any folder
// the program works in (this one stored, a shared link's kept in memory alone, link-folder.js).
// changed() is called whenever the folder has changed.
export class MemoryFolder {
  #path;
  #fs = null;

  constructor({ path, changed }) {
    this.#path = path;
    this.changed = changed;
  }

  // The program's file system, once the module has one.
  attach(fs) {
    this.#fs = fs;
  }

  get attached() {
    return this.#fs !== null;
  }

  get fs() {
    return this.#fs;
  }

  // Makes the folder, the program's current one.
  make() {
    this.#fs.mkdir(this.#path);
    this.#fs.chdir(this.#path);
  }

  names() {
    const fs = this.#fs;
    return fs.readdir(this.#path).filter((name) => {
      if (name === '.' || name === '..') return false;
      return fs.isFile(fs.stat(this.file(name)).mode);
    });
  }

  // The name of the file that a name finds, as the program finds it: exactly, or else ignoring
  // case.
  find(name) {
    const names = this.names();
    if (names.includes(name)) return name;
    const lower = name.toLowerCase();
    return names.find((candidate) => candidate.toLowerCase() === lower);
  }

  read(name) {
    const found = this.find(name);
    if (found === undefined) throw new Error(`no file ${name}`);
    return this.#fs.readFile(this.file(found));
  }

  size(name) {
    return this.#fs.stat(this.file(name)).size;
  }

  // Puts a file in the folder as it stands in memory.
  put(name, bytes) {
    this.#fs.writeFile(this.file(name), bytes);
  }

  // Puts a file in the folder under any name but a path.
  putNamed(name, bytes) {
    const clean = String(name).replace(/^.*[\\/]/, '');
    if (!clean || clean === '.' || clean === '..') throw new Error(`not a file name: ${name}`);
    this.put(clean, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
  }

  unlink(names) {
    for (const name of names) this.#fs.unlink(this.file(name));
  }

  file(name) {
    return `${this.#path}/${name}`;
  }
}

// The program's current folder. ownership says whether this tab may write the storage;
// changed() is called whenever the storage has taken a change.
export class Folder extends MemoryFolder {
  #ownership;
  #database = null;
  // What the storage holds of each file: the file's node and time as they were stored, so that
  // a file replaced by a rename (as every save does) is stored again even within the same
  // millisecond.
  #stored = new Map();
  #syncChain = Promise.resolve();

  constructor({ path, ownership, changed }) {
    super({ path, changed });
    this.#ownership = ownership;
  }

  // Makes the folder, the program's current one, and fills it from the storage. When the
  // storage cannot be used the program still runs; its saves say that they cannot be kept.
  async load() {
    const fs = this.fs;
    try {
      this.make();
      this.#database = await openDatabase(DB_NAME, DB_STORE);
      for (const [name, entry] of await this.#readStorage()) {
        if (typeof name !== 'string' || name.includes('/') || !entry || !entry.bytes) continue;
        const path = this.file(name);
        fs.writeFile(path, entry.bytes);
        const mtime = entry.mtime || Date.now();
        fs.utime(path, mtime, mtime);
        this.#stored.set(name, { node: this.#node(name), mtime: this.#node(name).timestamp });
      }
    } catch (error) {
      this.#database = null;
      throw error;
    }
  }

  // Puts a file in the folder under any name but a path, and stores it.
  async write(name, bytes) {
    if (!this.#ownership.owner) throw new Error('another tab has the folder');
    this.putNamed(name, bytes);
    const result = await this.sync();
    this.changed();
    if (result !== 0) {
      throw new Error(result === ERRORS.diskFull ? 'the browser has no room left' : 'not kept');
    }
  }

  async remove(names) {
    this.unlink(names);
    await this.sync();
    this.changed();
  }

  // Makes the storage hold the folder as it is, one sync after the other. Resolves to 0, or the
  // program's error number: Disk full when the browser has no room, Path/File access error for
  // any other refusal.
  sync() {
    const run = this.#syncChain.then(() => this.#syncNow(), () => this.#syncNow());
    this.#syncChain = run.then(() => {}, () => {});
    return run;
  }

  // Holds every sync back until release() is called: while a Continue replays, the files in
  // memory are the replay's, which the storage must not take.
  hold() {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    this.#syncChain = this.#syncChain.then(() => held);
    return release;
  }

  // Puts back in the folder what the storage holds of the named files (none where it holds
  // none), after a Continue whose saves went to memory alone.
  async restore(names) {
    if (!this.#database || names.length === 0) return;
    const transaction = this.#database.transaction(DB_STORE, 'readonly');
    const store = transaction.objectStore(DB_STORE);
    const requests = names.map((name) => [name, store.get(name)]);
    await new Promise((resolve, reject) => {
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    });
    const fs = this.fs;
    for (const [name, request] of requests) {
      if (name.includes('/')) continue;
      const path = this.file(name);
      const entry = request.result;
      if (entry && entry.bytes) {
        fs.writeFile(path, entry.bytes);
        const mtime = entry.mtime || Date.now();
        fs.utime(path, mtime, mtime);
        this.#stored.set(name, { node: this.#node(name), mtime: this.#node(name).timestamp });
      } else if (this.names().includes(name)) {
        fs.unlink(path);
      }
    }
    this.changed();
  }

  async #syncNow() {
    if (!this.#ownership.owner || !this.#database || !this.#ownership.stillOwner()) {
      return ERRORS.pathFileAccessError;
    }
    const names = this.names();
    const changes = [];
    try {
      const transaction = this.#database.transaction(DB_STORE, 'readwrite');
      const store = transaction.objectStore(DB_STORE);
      for (const name of names) {
        const node = this.#node(name);
        const mtime = node.timestamp;
        const known = this.#stored.get(name);
        if (known && known.node === node && known.mtime === mtime) continue;
        store.put({ bytes: this.fs.readFile(this.file(name)), mtime }, name);
        changes.push([name, { node, mtime }]);
      }
      for (const name of this.#stored.keys()) {
        if (!names.includes(name)) {
          store.delete(name);
          changes.push([name, null]);
        }
      }
      if (changes.length === 0) {
        transaction.abort();
        return 0;
      }
      await new Promise((resolve, reject) => {
        transaction.oncomplete = resolve;
        transaction.onabort = () => reject(transaction.error);
        transaction.onerror = (event) => event.preventDefault();
      });
    } catch (error) {
      const name = error && error.name;
      console.warn('KAVRUN2: the browser did not keep the files:', error);
      return name === 'QuotaExceededError' ? ERRORS.diskFull : ERRORS.pathFileAccessError;
    }
    for (const [name, entry] of changes) {
      if (entry) this.#stored.set(name, entry); else this.#stored.delete(name);
    }
    this.changed();
    return 0;
  }

  #readStorage() {
    return new Promise((resolve, reject) => {
      const transaction = this.#database.transaction(DB_STORE, 'readonly');
      const store = transaction.objectStore(DB_STORE);
      const keys = store.getAllKeys();
      const values = store.getAll();
      transaction.oncomplete = () => resolve(keys.result.map((name, i) => [name, values.result[i]]));
      transaction.onerror = () => reject(transaction.error);
    });
  }

  #node(name) {
    return this.fs.lookupPath(this.file(name)).node;
  }
}

// The key with which the disk signs its journals: made on first use, kept for good, read before
// the program starts. Where the browser keeps nothing, a key for this page alone does.
export class DiskKey {
  #key = null;

  async load() {
    const keys = await openDatabase(KEY_DB_NAME, KEY_STORE);
    try {
      this.#key = await new Promise((resolve, reject) => {
        // One transaction reads and, on first use, writes: two tabs opened at once agree on a
        // key.
        const transaction = keys.transaction(KEY_STORE, 'readwrite');
        const store = transaction.objectStore(KEY_STORE);
        let key = null;
        const request = store.get(DISK_KEY);
        request.onsuccess = () => {
          const kept = request.result;
          if (kept instanceof Uint8Array && kept.length === DISK_KEY_BYTES) {
            key = kept;
          } else {
            key = freshKey();
            store.put(key, DISK_KEY);
          }
        };
        transaction.oncomplete = () => resolve(key);
        transaction.onabort = () => reject(transaction.error);
        transaction.onerror = () => reject(transaction.error);
      });
    } finally {
      keys.close();
    }
  }

  // The key the program signs with: the kept one, or one made now for this page.
  current() {
    if (this.#key === null) this.#key = freshKey();
    return this.#key;
  }
}

function freshKey() {
  return crypto.getRandomValues(new Uint8Array(DISK_KEY_BYTES));
}
